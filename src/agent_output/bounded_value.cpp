#include "agent_output/bounded_value.hpp"

#include <algorithm>
#include <array>

#include "agent_output/credential_keys.hpp"
#include "agent_output/json_operations.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::size_t entries_kept = 96;
constexpr std::size_t session_id_byte_limit = 256;

bool is_sensitive(const std::string& key) {
  static constexpr std::array<std::string_view, 7> fragments{"token",  "secret",        "password", "api_key",
                                                             "apikey", "authorization", "cookie"};
  const auto lowered = ascii_lower(key);
  return std::ranges::any_of(fragments, [&](std::string_view fragment) { return lowered.contains(fragment); }) ||
         is_credential_key(normalize_payload_key(key));
}

bool keeps_token_value(const std::string& key, const json& value) {
  const auto lowered = ascii_lower(key);
  return (lowered == "tokens" && value.is_object()) || (lowered.contains("token") && value.is_number());
}

}  // namespace

std::string clip_opencode_text(std::string_view text) {
  return std::string(support::cut_at_byte_limit(text, opencode_text_byte_limit));
}

json bound_agent_value(json value, std::size_t string_limit) {
  if (value.is_string())
    return json(std::string(support::cut_at_byte_limit(value.get_ref<const std::string&>(), string_limit)));
  if (value.is_array()) {
    json kept = json::array();
    for (std::size_t i = 0; i < value.size() && i < entries_kept; ++i) {
      kept.push_back(bound_agent_value(std::move(value[i]), string_limit));
    }
    return kept;
  }
  if (value.is_object()) {
    json kept = json::object();
    std::size_t count = 0;
    for (auto entry = value.begin(); entry != value.end() && count < entries_kept; ++entry, ++count) {
      const std::string& key = entry.key();
      const bool redacted = is_sensitive(key) && !keeps_token_value(key, *entry);
      kept[key] = redacted ? json("[redacted]") : bound_agent_value(std::move(*entry), string_limit);
    }
    return kept;
  }
  return value;
}

json sanitize_opencode_value(json value) { return bound_agent_value(std::move(value), opencode_text_byte_limit); }

json bound_generic_value(json value) { return bound_agent_value(std::move(value), clipped_text_byte_limit); }

bool is_session_id_text(std::string_view text) {
  return !text.empty() && text.size() <= session_id_byte_limit && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
  });
}

std::optional<std::string> checked_session_id(std::optional<std::string> candidate) {
  if (!candidate || !is_session_id_text(*candidate)) return std::nullopt;
  return candidate;
}

}  // namespace brindlemoor::agent_output
