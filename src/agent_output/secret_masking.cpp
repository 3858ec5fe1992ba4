#include "agent_output/secret_masking.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "agent_output/credential_keys.hpp"
#include "agent_output/json_operations.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::string_view mask = "[redacted]";

constexpr std::array<std::string_view, 13> sensitive_key_words{
    "token",   "secret", "password",   "credential", "cookie",        "authorization", "auth",
    "api_key", "apikey", "access_key", "accesskey",  "refresh_token", "private_key"};

// In order: a later marker may hold an earlier one ("access_token=" holds
// "token="), and a value already masked is left alone. From "sk-" on they
// are service token prefixes, which count only where a word begins: "task-1"
// and "risk-free" are ordinary words.
constexpr std::array<std::string_view, 13> text_markers{
    "Bearer ",   "bearer ",        "token=", "access_token=", "api_key=",    "apikey=", "secret=",
    "password=", "authorization=", "sk-",    "ghp_",          "github_pat_", "xoxb-"};
constexpr std::size_t first_token_prefix = 9;

// What an assigned name ends with, letters and digits only and lower-cased,
// when its value is a secret: OPENAI_API_KEY, AWS_SECRET_ACCESS_KEY,
// GITHUB_TOKEN, client_secret, db-password. Token counts ("max_tokens") end
// otherwise.
constexpr std::array<std::string_view, 8> secret_name_endings{"secret", "password",  "passwd",    "token",
                                                              "apikey", "accesskey", "secretkey", "privatekey"};

// Well-known key prefixes whose keys have a fixed shape after the prefix.
// The value is masked only where it has that shape and the word ends with
// it, so that words which merely begin alike ("ASIAN", "npm_config_cache",
// "AIzawa") stay as they are.
enum class KeyAlphabet : std::uint8_t {
  upper_digits,        // A-Z 0-9
  letters_digits,      // A-Z a-z 0-9
  url_safe,            // A-Z a-z 0-9 - _
  letters_digits_dash  // A-Z a-z 0-9 -
};

struct ShapedKeyPrefix {
  std::string_view prefix;
  std::size_t shortest;
  std::size_t longest;
  KeyAlphabet alphabet;
};

constexpr std::array<ShapedKeyPrefix, 19> shaped_key_prefixes{{
    {"AKIA", 16, 16, KeyAlphabet::upper_digits},     // AWS access key ids
    {"ASIA", 16, 16, KeyAlphabet::upper_digits},     // AWS temporary access key ids
    {"gho_", 36, 255, KeyAlphabet::letters_digits},  // GitHub OAuth, user, server and refresh tokens
    {"ghu_", 36, 255, KeyAlphabet::letters_digits},
    {"ghs_", 36, 255, KeyAlphabet::letters_digits},
    {"ghr_", 36, 255, KeyAlphabet::letters_digits},
    {"glpat-", 20, 255, KeyAlphabet::url_safe},            // GitLab personal access tokens
    {"xoxp-", 10, 255, KeyAlphabet::letters_digits_dash},  // Slack user, app, refresh and config tokens
    {"xoxa-", 10, 255, KeyAlphabet::letters_digits_dash},
    {"xoxr-", 10, 255, KeyAlphabet::letters_digits_dash},
    {"xoxe-", 10, 255, KeyAlphabet::letters_digits_dash},
    {"AIza", 35, 35, KeyAlphabet::url_safe},             // Google API keys
    {"sk_live_", 16, 255, KeyAlphabet::letters_digits},  // Stripe secret and restricted keys
    {"rk_live_", 16, 255, KeyAlphabet::letters_digits},
    {"sk_test_", 16, 255, KeyAlphabet::letters_digits},
    {"rk_test_", 16, 255, KeyAlphabet::letters_digits},
    {"npm_", 36, 36, KeyAlphabet::letters_digits},  // npm access tokens
    {"hf_", 30, 40, KeyAlphabet::letters_digits},   // Hugging Face access tokens
    {"pypi-", 50, 4096, KeyAlphabet::url_safe},     // PyPI API tokens
}};

// The markers and key prefixes that may begin at a byte, by that byte and the
// next: bit i for text_markers[i], bit first_shaped_bit + i for
// shaped_key_prefixes[i].
constexpr std::size_t first_shaped_bit = text_markers.size();
constexpr std::uint32_t marker_bits = (std::uint32_t{1} << first_shaped_bit) - 1;
constexpr std::uint32_t shaped_key_bits = ~marker_bits;
static_assert(first_shaped_bit + shaped_key_prefixes.size() <= 32);

struct PrefixCandidate {
  std::size_t at;
  std::uint32_t prefixes;
};

// Finds where markers and key prefixes may begin. Every byte of the output
// is looked at: its first three bytes are hashed into a small filter, which
// ordinary text passes with a lookup a byte and no branch taken, and only
// where the filter holds are the first two bytes looked up in full.
class PrefixTable {
 public:
  constexpr PrefixTable() {
    for (std::size_t index = 0; index < text_markers.size(); ++index) add(text_markers[index], index);
    for (std::size_t index = 0; index < shaped_key_prefixes.size(); ++index) {
      add(shaped_key_prefixes[index].prefix, first_shaped_bit + index);
    }
  }

  // The first byte at or after `from` at which one of `wanted` may begin,
  // and which may; at the text's size when none may.
  PrefixCandidate next(std::string_view text, std::size_t from, std::uint32_t wanted) const {
    std::size_t at = from;
    // Two starts a step, from the four bytes that begin at the first.
    for (; at + 4 <= text.size(); at += 2) {
      const std::uint32_t four = four_bytes_at(text, at);
      if (may_begin(four & 0xFFFFFFU)) {
        if (const std::uint32_t prefixes = pair_prefixes(text, at) & wanted; prefixes != 0) return {at, prefixes};
      }
      if (may_begin(four >> 8U)) {
        if (const std::uint32_t prefixes = pair_prefixes(text, at + 1) & wanted; prefixes != 0) {
          return {at + 1, prefixes};
        }
      }
    }
    // Each prefix is three bytes or more: none begins in the last two bytes.
    for (; at + 3 <= text.size(); ++at) {
      if (const std::uint32_t prefixes = pair_prefixes(text, at) & wanted; prefixes != 0) return {at, prefixes};
    }
    return {text.size(), 0};
  }

 private:
  static constexpr std::size_t rows = 16;
  static constexpr std::size_t filter_bits = 4096;

  static std::uint32_t byte_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

  // The bytes at `at` to `at` + 3, the first lowest.
  static std::uint32_t four_bytes_at(std::string_view text, std::size_t at) {
    std::uint32_t four = 0;
    std::memcpy(&four, text.data() + at, sizeof(four));
    if constexpr (std::endian::native == std::endian::big) four = std::byteswap(four);
    return four;
  }

  static constexpr std::uint32_t filter_index(std::uint32_t three) {
    return (three * 0x9E3779B1U) >> (32 - std::countr_zero(filter_bits));
  }

  bool may_begin(std::uint32_t three) const {
    const std::uint32_t index = filter_index(three);
    return ((filter_[index / 64] >> (index % 64)) & 1U) != 0;
  }

  std::uint32_t pair_prefixes(std::string_view text, std::size_t at) const {
    return bits_[row_of_[byte_at(text, at)]][byte_at(text, at + 1)];
  }

  constexpr void add(std::string_view prefix, std::size_t bit) {
    const auto first = static_cast<unsigned char>(prefix[0]);
    const auto second = static_cast<unsigned char>(prefix[1]);
    const auto third = static_cast<unsigned char>(prefix[2]);
    // Row 0 holds no bit: the row of every byte that begins no prefix.
    if (row_of_[first] == 0) row_of_[first] = ++used_rows_;
    bits_[row_of_[first]][second] |= std::uint32_t{1} << bit;
    const std::uint32_t index = filter_index(first | second << 8U | third << 16U);
    filter_[index / 64] |= std::uint64_t{1} << (index % 64);
  }

  std::array<std::uint64_t, filter_bits / 64> filter_{};
  std::array<std::uint8_t, 256> row_of_{};
  std::array<std::array<std::uint32_t, 256>, rows> bits_{};
  std::uint8_t used_rows_ = 0;
};

constexpr PrefixTable prefix_table;

constexpr std::string_view private_key_begin = "-----BEGIN ";
constexpr std::string_view private_key_label_end = "PRIVATE KEY-----";
constexpr std::string_view private_key_end = "-----END ";
constexpr std::size_t private_key_label_bytes = 64;

constexpr std::size_t held_line_bytes = 65'536;

using support::is_ascii_alnum;
bool is_word_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }
bool is_name_char(char c) { return is_word_char(c) || c == '.'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// Keys are read for every key of an agent's records: the ordinary short
// ones are lowered on the stack instead of in a new string each.
constexpr std::size_t short_key_bytes = 64;

bool is_sensitive_lowered(std::string_view lowered) {
  return std::ranges::any_of(sensitive_key_words, [&](std::string_view word) { return lowered.contains(word); });
}

bool is_sensitive_key(const std::string& key) {
  if (is_credential_key(NormalizedKey(key).text())) return true;
  if (key.size() > short_key_bytes) return is_sensitive_lowered(ascii_lower(key));
  std::array<char, short_key_bytes> lowered{};
  std::ranges::transform(key, lowered.begin(), [](char c) { return support::ascii_lower(c); });
  return is_sensitive_lowered(std::string_view(lowered.data(), key.size()));
}

bool has_secret_name_ending(std::string_view normalized) {
  return std::ranges::any_of(secret_name_endings, [&](std::string_view end) { return normalized.ends_with(end); });
}

// Whether the name's last two letters or digits, lower-cased, end one of the
// secret name endings: most names of an agent's JSON ("type", "text",
// "session_id") are told apart by them without being normalised.
bool may_end_in_secret_word(std::string_view name) {
  std::array<char, 2> last{};
  std::size_t found = 0;
  for (std::size_t at = name.size(); at > 0 && found < last.size(); --at) {
    const char c = name[at - 1];
    if (is_ascii_alnum(c)) last[last.size() - ++found] = support::ascii_lower(c);
  }
  if (found < last.size()) return false;
  return std::ranges::any_of(secret_name_endings, [&](std::string_view end) {
    return end[end.size() - 2] == last[0] && end[end.size() - 1] == last[1];
  });
}

bool is_secret_name(std::string_view name) {
  return may_end_in_secret_word(name) && has_secret_name_ending(NormalizedKey(name).text());
}

bool starts_masked(std::string_view text, std::size_t at) { return text.substr(at).starts_with(mask); }

// Replaces [start, end) by the mask unless it is empty or masked already;
// answers where scanning goes on.
std::size_t replace_value(std::string& text, std::size_t start, std::size_t end) {
  if (end <= start || starts_masked(text, start)) return start;
  text.replace(start, end - start, mask);
  return start + mask.size();
}

std::size_t value_end(std::string_view text, std::size_t start) {
  static constexpr std::string_view enders = ",;\"')]}\\";
  std::size_t at = start;
  while (at < text.size() && enders.find(text[at]) == std::string_view::npos &&
         support::white_space_length_at(text, at) == 0) {
    ++at;
  }
  return at;
}

// Where the body of the next private key block begins at or after `from`
// (just past its BEGIN line's marker), if there is one.
std::optional<std::size_t> next_private_key_body(std::string_view text, std::size_t from) {
  for (std::size_t begin = text.find(private_key_begin, from); begin != std::string_view::npos;
       begin = text.find(private_key_begin, begin + 1)) {
    const std::size_t label = begin + private_key_begin.size();
    const std::size_t dashes = text.find("-----", label);
    if (dashes == std::string_view::npos) return std::nullopt;
    const std::size_t after = dashes + 5;
    if (dashes - label > private_key_label_bytes) continue;
    const std::string_view marker = text.substr(label, after - label);
    const bool plain_label = std::ranges::all_of(marker.substr(0, dashes - label), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    });
    if (plain_label && marker.ends_with(private_key_label_end)) return after;
  }
  return std::nullopt;
}

// A line of a key block's body: Base64, or a header such as
// "Proc-Type: 4,ENCRYPTED"; an empty line too.
bool is_key_body_line(std::string_view line) {
  return std::ranges::all_of(line,
                             [](char c) { return is_ascii_alnum(c) || std::string_view("+/=:,- \t\r").contains(c); });
}

// Where the body of a key block that starts at `body` ends: at its END
// marker, or before the first line that cannot belong to it (the rest of the
// BEGIN line always does), or at the end of the text, which leaves `inside`
// set for a text that goes on in a later piece.
std::size_t private_key_body_end(std::string_view text, std::size_t body, bool after_begin, bool& inside) {
  const std::size_t end_marker = text.find(private_key_end, body);
  inside = false;
  for (std::size_t line = body, index = 0;; ++index) {
    const std::size_t line_end = std::min(text.find('\n', line), text.size());
    if (end_marker != std::string_view::npos && end_marker <= line_end) return end_marker;
    if ((index > 0 || !after_begin) && !is_key_body_line(text.substr(line, line_end - line))) {
      return line > body ? line - 1 : line;
    }
    if (line_end >= text.size()) {
      inside = true;
      return text.size();
    }
    line = line_end + 1;
  }
}

void mask_private_keys(std::string& text, bool& inside) {
  std::size_t at = 0;
  bool after_begin = false;
  while (at <= text.size()) {
    if (!inside) {
      const auto found = next_private_key_body(text, at);
      if (!found) return;
      at = *found;
      after_begin = true;
    }
    const std::size_t end = private_key_body_end(text, at, after_begin, inside);
    const std::size_t stop = replace_value(text, at, end);
    if (inside) return;
    // Past the masked body (or the untouched one) and its END marker, if any.
    at = (stop == at ? end : stop) + 1;
  }
}

// The value assigned at the separator `sep` ("=" or ":") when the name before
// it is a secret's: its bounds, without quotes.
std::optional<std::pair<std::size_t, std::size_t>> assigned_secret(std::string_view text, std::size_t sep) {
  const char separator = text[sep];
  const char next = sep + 1 < text.size() ? text[sep + 1] : '\0';
  if (next == '=' || (separator == ':' && next == ':')) return std::nullopt;
  if (separator == '=' && sep > 0 && std::string_view("=!<>:").contains(text[sep - 1])) return std::nullopt;

  std::size_t name_end = sep;
  while (name_end > 0 && text[name_end - 1] == ' ') --name_end;
  bool quoted_name = false;
  if (name_end > 0 && is_quote(text[name_end - 1])) {
    quoted_name = true;
    --name_end;
    if (name_end > 0 && text[name_end - 1] == '\\') --name_end;
  }
  std::size_t name_start = name_end;
  while (name_start > 0 && is_name_char(text[name_start - 1])) --name_start;
  const std::string_view name = text.substr(name_start, name_end - name_start);
  if (name.empty() || !is_secret_name(name)) return std::nullopt;
  if (quoted_name && (name_start == 0 || !is_quote(text[name_start - 1]))) return std::nullopt;
  // After ":" only what reads as a key, not a word of prose.
  if (separator == ':' && !quoted_name && name.find_first_of("_-.") == std::string_view::npos) return std::nullopt;

  std::size_t start = sep + 1;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  std::string_view closing;
  if (start + 1 < text.size() && text[start] == '\\' && is_quote(text[start + 1])) {
    closing = text.substr(start, 2);
    start += 2;
  } else if (start < text.size() && is_quote(text[start])) {
    closing = text.substr(start, 1);
    start += 1;
  }
  std::size_t end = 0;
  if (closing.empty()) {
    end = value_end(text, start);
    const std::string_view value = text.substr(start, end - start);
    // A number under a key ("token": 5) is a count, not a credential.
    if (separator == ':' && std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    // "token=Bearer abc": the scheme word is no secret, the credential after it is.
    if (end < text.size() && text[end] == ' ' && ascii_lower(value) == "bearer") {
      const std::size_t credential_end = value_end(text, end + 1);
      if (credential_end > end + 1) end = credential_end;
    }
  } else {
    end = std::min(text.find(closing, start), text.find('\n', start));
    end = std::min(end, text.size());
  }
  if (end <= start) return std::nullopt;
  return std::pair{start, end};
}

void mask_assignments(std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Every byte of the output passes here: sixteen at a time.
    const std::size_t sep = support::find_first_of_bytes<'=', ':'>(text, at);
    if (sep == text.size()) return;
    at = sep + 1;
    if (const auto value = assigned_secret(text, sep)) {
      at = std::max(at, replace_value(text, value->first, value->second));
    }
  }
}

// Whether `marker` begins at `at`, compared byte by byte: the markers are a
// few bytes long, and most candidates differ at their second byte.
bool begins_at(std::string_view text, std::size_t at, std::string_view marker) {
  if (text.size() - at < marker.size()) return false;
  for (std::size_t index = 0; index < marker.size(); ++index) {
    if (text[at + index] != marker[index]) return false;
  }
  return true;
}

// Which markers the text holds, and the first byte at which a key prefix
// may begin, found in one scan. A marker that is not there cannot appear
// while values are masked (the mask holds none and ends in a bracket that
// none holds, and a masked value ends where no marker can begin), so only
// the markers found need a pass of their own, and ordinary text, which holds
// none, is read once.
struct PrefixesFound {
  std::uint32_t markers = 0;
  std::size_t first_shaped_key = std::string_view::npos;
};

PrefixesFound prefixes_in(std::string_view text) {
  PrefixesFound found;
  std::uint32_t wanted = marker_bits | shaped_key_bits;
  for (auto candidate = prefix_table.next(text, 0, wanted); candidate.prefixes != 0;
       candidate = prefix_table.next(text, candidate.at + 1, wanted)) {
    const std::size_t at = candidate.at;
    if ((candidate.prefixes & shaped_key_bits) != 0 && found.first_shaped_key == std::string_view::npos) {
      found.first_shaped_key = at;
      wanted &= ~shaped_key_bits;
    }
    for (std::uint32_t prefixes = candidate.prefixes & marker_bits; prefixes != 0; prefixes &= prefixes - 1) {
      const auto index = static_cast<std::size_t>(std::countr_zero(prefixes));
      if (!begins_at(text, at, text_markers[index])) continue;
      if (index >= first_token_prefix && at > 0 && is_word_char(text[at - 1])) continue;
      found.markers |= 1U << index;
    }
    wanted &= ~found.markers;
    if (wanted == 0) break;
  }
  return found;
}

void mask_markers(std::string& text, std::uint32_t present) {
  for (std::size_t index = 0; index < text_markers.size(); ++index) {
    if ((present & (1U << index)) == 0) continue;
    const std::string_view marker = text_markers[index];
    std::size_t search = 0;
    while (search < text.size()) {
      const std::size_t found = text.find(marker, search);
      if (found == std::string::npos) break;
      const std::size_t start = found + marker.size();
      if (index >= first_token_prefix && found > 0 && is_word_char(text[found - 1])) {
        search = start;
        continue;
      }
      std::size_t end = value_end(text, start);
      // A value masked inside this one ("Bearer token=[redacted]") goes with
      // it whole, leaving no bracket of its mask behind.
      const std::string_view reach = std::string_view(text).substr(start, end - start + mask.size());
      if (const std::size_t inner = reach.find(mask); inner < end - start) end = start + inner + mask.size();
      search = replace_value(text, start, end);
    }
  }
}

bool in_alphabet(char c, KeyAlphabet alphabet) {
  switch (alphabet) {
    case KeyAlphabet::upper_digits:
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    case KeyAlphabet::letters_digits:
      return is_ascii_alnum(c);
    case KeyAlphabet::url_safe:
      return is_ascii_alnum(c) || c == '-' || c == '_';
    case KeyAlphabet::letters_digits_dash:
      return is_ascii_alnum(c) || c == '-';
  }
  return false;
}

// Where the key of `shape` that begins at `at` ends, when one does.
std::optional<std::size_t> shaped_key_end(std::string_view text, std::size_t at, const ShapedKeyPrefix& shape) {
  if (!text.substr(at).starts_with(shape.prefix)) return std::nullopt;
  const std::size_t start = at + shape.prefix.size();
  std::size_t end = start;
  while (end < text.size() && end - start <= shape.longest && in_alphabet(text[end], shape.alphabet)) ++end;
  const std::size_t length = end - start;
  if (length < shape.shortest || length > shape.longest) return std::nullopt;
  if (end < text.size() && is_word_char(text[end])) return std::nullopt;
  return end;
}

// The keys of a known shape from `from` on, before which none begins.
void mask_shaped_keys(std::string& text, std::size_t from) {
  for (auto candidate = prefix_table.next(text, from, shaped_key_bits); candidate.prefixes != 0;) {
    const std::size_t at = candidate.at;
    std::size_t next = at + 1;
    if (at == 0 || !is_word_char(text[at - 1])) {
      // In the table's order, as a key may begin with another's prefix.
      for (std::uint32_t shapes = candidate.prefixes >> first_shaped_bit; shapes != 0; shapes &= shapes - 1) {
        const ShapedKeyPrefix& shape = shaped_key_prefixes[static_cast<std::size_t>(std::countr_zero(shapes))];
        if (const auto end = shaped_key_end(text, at, shape)) {
          next = replace_value(text, at + shape.prefix.size(), *end);
          break;
        }
      }
    }
    candidate = prefix_table.next(text, next, shaped_key_bits);
  }
}

}  // namespace

std::string mask_secrets_in_piece(std::string text, bool& inside_private_key) {
  mask_private_keys(text, inside_private_key);
  mask_assignments(text);
  const PrefixesFound found = prefixes_in(text);
  if (found.markers != 0) {
    mask_markers(text, found.markers);
    // The masks moved what follows them.
    mask_shaped_keys(text, 0);
  } else if (found.first_shaped_key != std::string_view::npos) {
    mask_shaped_keys(text, found.first_shaped_key);
  }
  return text;
}

std::string mask_secrets_in_string(std::string text) {
  bool inside_private_key = false;
  return mask_secrets_in_piece(std::move(text), inside_private_key);
}

json mask_secrets_in_strings(const json& value) {
  if (value.is_string()) return json(mask_secrets_in_string(value.get<std::string>()));
  if (value.is_array()) {
    json out = json::array();
    for (const auto& element : value) out.push_back(mask_secrets_in_strings(element));
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (auto entry = value.begin(); entry != value.end(); ++entry) out[entry.key()] = mask_secrets_in_strings(*entry);
    return out;
  }
  return value;
}

json redact_object_entry(const std::string& key, const json& value) {
  if (is_sensitive_key(key)) return json(mask);
  return redact_secrets_in_text(value);
}

json redact_secrets_in_text(const json& value) {
  if (value.is_string()) return json(mask_secrets_in_string(value.get<std::string>()));
  if (value.is_array()) {
    json out = json::array();
    for (const auto& element : value) out.push_back(redact_secrets_in_text(element));
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      out[entry.key()] = redact_object_entry(entry.key(), *entry);
    }
    return out;
  }
  return value;
}

std::string SecretMaskingStream::take(std::string_view piece) {
  held_.append(piece);
  const std::size_t last_break = held_.find_last_of("\r\n");
  std::string ready;
  if (last_break != std::string::npos) {
    // The complete lines keep the buffer; only the unfinished rest is copied.
    ready = std::exchange(held_, std::string());
    held_.assign(ready, last_break + 1);
    ready.resize(last_break + 1);
  } else if (held_.size() > held_line_bytes) {
    ready = std::exchange(held_, std::string());
  }
  if (ready.empty()) return ready;
  return mask_continuing_line(std::move(ready), false);
}

std::string SecretMaskingStream::flush() {
  std::string rest = std::exchange(held_, std::string());
  if (rest.empty()) return rest;
  return mask_continuing_line(std::move(rest), true);
}

std::string SecretMaskingStream::mask_continuing_line(std::string text, bool line_goes_on) {
  if (shown_line_.empty()) {
    shown_line_inside_key_ = inside_private_key_;
  } else {
    inside_private_key_ = shown_line_inside_key_;
    text.insert(0, shown_line_);
  }
  // The text is kept as it arrived only for a line that goes on.
  const bool keep_line = line_goes_on && text.size() <= held_line_bytes;
  std::string masked = keep_line ? mask_secrets_in_piece(text, inside_private_key_)
                                 : mask_secrets_in_piece(std::move(text), inside_private_key_);
  // What was given out stays given out. Only where the longer line masks
  // differently from its start (a count that turned out to be a value) do
  // the two part, and from there on the masked line is given again.
  const auto given = static_cast<std::size_t>(std::ranges::mismatch(masked, shown_line_masked_).in1 - masked.begin());
  if (keep_line) {
    std::string fresh = masked.substr(given);
    shown_line_ = std::move(text);
    shown_line_masked_ = std::move(masked);
    return fresh;
  }
  shown_line_.clear();
  shown_line_masked_.clear();
  masked.erase(0, given);
  return masked;
}

}  // namespace brindlemoor::agent_output
