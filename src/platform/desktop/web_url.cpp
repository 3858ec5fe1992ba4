#include "platform/desktop/web_url.hpp"

#include "support/encoding/percent_decoding.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace brindlemoor::platform {
namespace {

constexpr std::string_view special_schemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return support::hex_digit_value(c) >= 0; }

bool is_forbidden_host_byte(char c) {
  constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 18);
  return forbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_byte(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// The userinfo percent-encode set of the standard, over bytes.
bool in_userinfo_set(unsigned char byte) {
  constexpr std::string_view set = " \"#<>?`{}/:;=@[\\]^|";
  return byte < 0x20 || byte > 0x7E || set.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percent_encode(std::string_view text, bool (*in_set)(unsigned char)) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_set(byte)) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

bool in_c0_control_set(unsigned char byte) { return byte < 0x20 || byte > 0x7E; }

// --- IPv4 ---------------------------------------------------------------

// Values past 2^32 only ever fail, so they are kept at a ceiling.
constexpr std::uint64_t number_ceiling = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const bool fits = radix == 16 ? is_hex(c) : (support::is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix);
    if (!fits) return std::nullopt;
    value = std::min(number_ceiling, value * radix + static_cast<unsigned>(support::hex_digit_value(c)));
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, support::is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// --- IPv6 ---------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint32_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<std::uint32_t>(support::hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !support::is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && support::is_ascii_digit(static_cast<char>(at(p)))) {
          const auto number = static_cast<std::uint32_t>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = address[piece] * 0x100 + *ipv4_piece;
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = value;
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8;) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
    ++i;
  }
  return out + "]";
}

// --- Domains ------------------------------------------------------------

struct IdnaDeleter {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 ToASCII as the standard asks for it when it is not strict: no
// hyphen checks, no STD3 rules, no DNS length limits; bidi and joiner
// checks on; non-transitional.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  static const std::unique_ptr<UIDNA, IdnaDeleter> idna(
      uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
  if (!idna) return std::nullopt;
  std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  auto length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                       static_cast<std::int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                    static_cast<std::int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const auto labels = split_on_dots(domain);
  const bool punycode = std::ranges::any_of(
      labels, [](std::string_view label) { return support::starts_with_ascii_case_insensitive(label, "xn--"); });
  std::optional<std::string> result =
      ascii && !punycode ? std::optional(support::ascii_lower(domain)) : uts46_to_ascii(domain);
  if (!result || result->empty()) return std::nullopt;
  if (std::ranges::any_of(*result, is_forbidden_domain_byte)) return std::nullopt;
  return result;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    if (std::ranges::any_of(input, is_forbidden_host_byte)) return std::nullopt;
    return percent_encode(input, in_c0_control_set);
  }
  const auto domain = domain_to_ascii(support::decode_lossy(support::percent_decode(input)));
  if (!domain) return std::nullopt;
  if (ends_in_a_number(*domain)) return parse_ipv4(*domain);
  return domain;
}

// The standard's preparation: C0 controls and spaces off both ends, every
// tab and line break removed.
std::string prepare(std::string_view input) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Reads the authority (credentials, host, port) that starts `rest`; gives
// what follows it, none on failure.
std::optional<std::string_view> read_authority(std::string_view rest, bool special, WebUrl& url) {
  auto is_end = [special](char c) { return c == '/' || c == '?' || c == '#' || (special && c == '\\'); };
  const auto end = std::ranges::find_if(rest, is_end) - rest.begin();
  const std::string_view authority = rest.substr(0, static_cast<std::size_t>(end));
  const std::string_view after = rest.substr(static_cast<std::size_t>(end));

  std::string_view host_and_port = authority;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    host_and_port = authority.substr(at + 1);
    if (host_and_port.empty()) return std::nullopt;
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
  }

  bool inside_brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < host_and_port.size(); ++i) {
    const char c = host_and_port[i];
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = host_and_port.substr(0, colon);
  if (colon != std::string_view::npos || special) {
    if (host_text.empty()) return std::nullopt;
  }
  auto host = host_text.empty() ? std::optional<std::string>("") : parse_host(host_text, special);
  if (!host) return std::nullopt;
  url.host = std::move(*host);

  if (colon != std::string_view::npos) {
    const std::string_view port = host_and_port.substr(colon + 1);
    if (!std::ranges::all_of(port, support::is_ascii_digit)) return std::nullopt;
    if (!port.empty()) {
      std::uint64_t value = 0;
      for (char c : port) value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 1U << 20);
      if (value > 65535) return std::nullopt;
      url.port = static_cast<std::uint32_t>(value);
    }
  }
  return after;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// A file URL has a host only after two slashes; "localhost" means none.
// Gives the rest, from the path on; none on failure.
std::optional<std::string_view> read_file_host(std::string_view rest, WebUrl& url) {
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return rest;
  rest.remove_prefix(2);
  const auto end = std::ranges::find_if(rest, [](char c) { return c == '/' || c == '\\' || c == '?' || c == '#'; });
  const std::string_view buffer = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
  if (is_windows_drive_letter(buffer)) return rest;
  const std::string_view after = rest.substr(buffer.size());
  if (buffer.empty()) {
    url.host = "";
    return after;
  }
  auto host = parse_host(buffer, true);
  if (!host) return std::nullopt;
  url.host = *host == "localhost" ? "" : std::move(*host);
  return after;
}

// --- Path, query and fragment --------------------------------------------

// The standard's percent-encode sets beyond the userinfo one, over bytes.
bool in_fragment_set(unsigned char byte) {
  constexpr std::string_view set = " \"<>`";
  return in_c0_control_set(byte) || set.find(static_cast<char>(byte)) != std::string_view::npos;
}
bool in_query_set(unsigned char byte) {
  constexpr std::string_view set = " \"#<>";
  return in_c0_control_set(byte) || set.find(static_cast<char>(byte)) != std::string_view::npos;
}
bool in_special_query_set(unsigned char byte) { return in_query_set(byte) || byte == '\''; }
bool in_path_set(unsigned char byte) {
  constexpr std::string_view set = "?`{}";
  return in_query_set(byte) || set.find(static_cast<char>(byte)) != std::string_view::npos;
}
// What a file URL made from a path encodes in each segment: a "%" of the
// name must come back as itself when the URL is read again, and a "\\" of
// a name must not become a separator.
bool in_path_segment_set(unsigned char byte) { return in_path_set(byte) || byte == '%' || byte == '/' || byte == '\\'; }

bool is_single_dot(std::string_view segment) {
  return segment == "." || support::equals_ascii_case_insensitive(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
  const auto lowered = support::ascii_lower(segment);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}
bool is_normalized_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && text[1] == ':';
}

// The path state of the standard over `text` (the path up to its query or
// fragment, without the slash that starts it).
void read_path(std::string_view text, bool special, bool file, WebUrl& url) {
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  std::size_t start = 0;
  while (true) {
    const auto end = static_cast<std::size_t>(std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                            text.end(), is_slash) -
                                               text.begin());
    const bool last = end == text.size();
    const std::string_view segment = text.substr(start, end - start);
    if (is_double_dot(segment)) {
      const bool keeps_drive = file && url.path.size() == 1 && is_normalized_drive_letter(url.path.front());
      if (!url.path.empty() && !keeps_drive) url.path.pop_back();
      if (last) url.path.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) url.path.emplace_back();
    } else {
      std::string encoded = percent_encode(segment, in_path_set);
      if (file && url.path.empty() && is_windows_drive_letter(encoded)) encoded[1] = ':';
      url.path.push_back(std::move(encoded));
    }
    if (last) return;
    start = end + 1;
  }
}

// Reads what follows the authority: path, query and fragment.
void read_path_query_fragment(std::string_view rest, bool special, bool file, WebUrl& url) {
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), in_fragment_set);
    rest = rest.substr(0, hash);
  }
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), special ? in_special_query_set : in_query_set);
    rest = rest.substr(0, question);
  }
  const bool starts_with_slash = !rest.empty() && (rest.front() == '/' || (special && rest.front() == '\\'));
  if (starts_with_slash) {
    read_path(rest.substr(1), special, file, url);
  } else if (special) {
    read_path(rest, special, file, url);
  } else if (url.host) {
    // A non-special URL with an authority and nothing after it has an empty path.
    if (!rest.empty()) read_path(rest, special, file, url);
  } else {
    url.opaque_path = true;
    url.path = {percent_encode(rest, in_c0_control_set)};
  }
}

}  // namespace

std::optional<std::uint32_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<WebUrl> parse_web_url(std::string_view raw) {
  const std::string input = prepare(raw);
  const std::string_view text = input;
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  const auto scheme_end =
      std::ranges::find_if_not(text,
                               [](char c) { return is_alpha(c) || support::is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }) -
      text.begin();
  if (static_cast<std::size_t>(scheme_end) == text.size() || text[static_cast<std::size_t>(scheme_end)] != ':') {
    return std::nullopt;
  }

  WebUrl url;
  url.scheme = support::ascii_lower(text.substr(0, static_cast<std::size_t>(scheme_end)));
  std::string_view rest = text.substr(static_cast<std::size_t>(scheme_end) + 1);
  const bool special = std::ranges::find(special_schemes, url.scheme) != std::end(special_schemes);

  std::optional<std::string_view> after;
  if (url.scheme == "file") {
    after = read_file_host(rest, url);
  } else if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    after = read_authority(rest, true, url);
  } else if (rest.starts_with("//")) {
    after = read_authority(rest.substr(2), false, url);
  } else {
    after = rest;
  }
  if (!after) return std::nullopt;
  read_path_query_fragment(*after, special, url.scheme == "file", url);
  return url;
}

std::string serialize_web_url(const WebUrl& url) {
  std::string out = url.scheme + ":";
  // A file URL always has a host, the empty one when it names none.
  const std::optional<std::string> host = url.scheme == "file" && !url.host ? std::optional<std::string>("") : url.host;
  if (host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *host;
    if (url.port && url.port != default_port(url.scheme)) out += fmt::format(":{}", *url.port);
  }
  if (url.opaque_path) {
    out += url.path.empty() ? std::string() : url.path.front();
  } else {
    if (!host && url.path.size() > 1 && url.path.front().empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::optional<std::string> file_url_to_path(const WebUrl& url) {
  if (url.scheme != "file" || url.opaque_path || (url.host && !url.host->empty())) return std::nullopt;
  std::string encoded;
  for (const auto& segment : url.path) encoded += "/" + segment;
  if (encoded.empty()) encoded = "/";
  return support::percent_decode(encoded);
}

std::optional<WebUrl> path_to_file_url(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string text = "file://";
  bool first = true;
  for (const auto& part : path.relative_path()) {
    if (part.empty() && !first) continue;
    text += "/" + percent_encode(part.native(), in_path_segment_set);
    first = false;
  }
  if (first) text += "/";
  return parse_web_url(text);
}

}  // namespace brindlemoor::platform
