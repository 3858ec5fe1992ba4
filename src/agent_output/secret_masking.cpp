#include "agent_output/secret_masking.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "agent_output/credential_keys.hpp"
#include "agent_output/json_operations.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::string_view mask = "[redacted]";

constexpr std::array<std::string_view, 13> sensitive_key_words{
    "token",   "secret", "password",   "credential", "cookie",        "authorization", "auth",
    "api_key", "apikey", "access_key", "accesskey",  "refresh_token", "private_key"};

// In order: a later marker may hold an earlier one ("access_token=" holds
// "token="), and a value already masked is left alone.
constexpr std::array<std::string_view, 13> text_markers{
    "Bearer ",   "bearer ",        "token=", "access_token=", "api_key=",    "apikey=", "secret=",
    "password=", "authorization=", "sk-",    "ghp_",          "github_pat_", "xoxb-"};

bool is_sensitive_key(const std::string& key) {
  const auto lowered = ascii_lower(key);
  return std::ranges::any_of(sensitive_key_words, [&](std::string_view word) { return lowered.contains(word); }) ||
         is_credential_key(normalize_payload_key(key));
}

std::size_t value_end(std::string_view text, std::size_t start) {
  static constexpr std::string_view enders = ",;\"')]}";
  std::size_t at = start;
  while (at < text.size() && enders.find(text[at]) == std::string_view::npos &&
         support::white_space_length_at(text, at) == 0) {
    ++at;
  }
  return at;
}

}  // namespace

std::string mask_secrets_in_string(std::string text) {
  for (const auto marker : text_markers) {
    std::size_t search = 0;
    while (search < text.size()) {
      const std::size_t found = text.find(marker, search);
      if (found == std::string::npos) break;
      const std::size_t start = found + marker.size();
      if (start >= text.size()) break;
      const std::size_t end = value_end(text, start);
      if (end > start && !std::string_view(text).substr(start).starts_with(mask)) {
        text.replace(start, end - start, mask);
        search = start + mask.size();
      } else {
        search = start;
      }
    }
  }
  return text;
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

}  // namespace brindlemoor::agent_output
