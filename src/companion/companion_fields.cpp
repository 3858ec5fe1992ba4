#include "companion/companion_fields.hpp"

#include <limits>

namespace brindlemoor::companion {

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

const nlohmann::json& json_array_items(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json empty = nlohmann::json::array();
  const auto* member = json_member(value, key);
  return member != nullptr && member->is_array() ? *member : empty;
}

std::optional<std::string> json_string_field(const nlohmann::json& value, std::string_view key) {
  const auto* member = json_member(value, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::int64_t> json_integer_field(const nlohmann::json& value, std::string_view key) {
  const auto* member = json_member(value, key);
  if (member == nullptr) return std::nullopt;
  if (member->is_number_unsigned()) {
    const auto number = member->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  return std::nullopt;
}

nlohmann::json json_field_or_null(const nlohmann::json& value, std::string_view key) {
  const auto* member = json_member(value, key);
  return member == nullptr ? nlohmann::json() : *member;
}

nlohmann::json json_string_list(const nlohmann::json& value, std::string_view key) {
  auto strings = nlohmann::json::array();
  for (const auto& element : json_array_items(value, key))
    if (element.is_string()) strings.push_back(element);
  return strings;
}

std::string json_text_or_empty(const nlohmann::json& value, std::string_view key) {
  return json_string_field(value, key).value_or(std::string());
}

bool json_flag(const nlohmann::json& value, std::string_view key) {
  const auto* member = json_member(value, key);
  return member != nullptr && member->is_boolean() && member->get<bool>();
}

}  // namespace brindlemoor::companion
