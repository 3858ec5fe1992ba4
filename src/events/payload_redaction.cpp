#include "events/payload_redaction.hpp"

#include <algorithm>
#include <array>

#include "agent_output/credential_keys.hpp"

namespace brindlemoor::events {

using nlohmann::json;

namespace {

bool is_token_count_key(std::string_view normalized_key) {
  static constexpr std::array<std::string_view, 7> counts{
      "totaltokens",      "inputtokens",          "outputtokens",         "prompttokens",
      "completiontokens", "cachereadinputtokens", "cachewriteinputtokens"};
  return std::ranges::find(counts, normalized_key) != counts.end();
}

}  // namespace

bool is_sensitive_payload_key(std::string_view normalized_key) {
  return normalized_key.contains("token") || agent_output::is_credential_key(normalized_key);
}

namespace {

// The member's value redacted where it lies: the key is read, not copied.
void redact_member(std::string_view key, json& value) {
  const agent_output::NormalizedKey normal_form(key);
  const std::string_view normalized = normal_form.text();
  if (is_sensitive_payload_key(normalized) && !(value.is_number() && is_token_count_key(normalized))) {
    value = json(redacted_text);
  } else {
    value = redact_json_value(std::move(value));
  }
}

}  // namespace

std::pair<std::string, json> redact_payload_entry(std::string key, json value) {
  redact_member(key, value);
  return {std::move(key), std::move(value)};
}

json redact_json_value(json value) {
  if (value.is_array()) {
    for (auto& element : value) element = redact_json_value(std::move(element));
  } else if (value.is_object()) {
    for (auto entry = value.begin(); entry != value.end(); ++entry) redact_member(entry.key(), *entry);
  }
  return value;
}

}  // namespace brindlemoor::events
