#pragma once
// Tolerant readers of the desktop snapshot's JSON. The phone's views are
// projections of that snapshot; a value of another type than expected, or a
// missing one, reads as the default the view shows, never as a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

// value[key] when `value` is an object holding `key`; none otherwise.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// The elements of value[key] when it is an array; an empty array otherwise.
const nlohmann::json& json_array_items(const nlohmann::json& value, std::string_view key);

std::optional<std::string> json_string_field(const nlohmann::json& value, std::string_view key);

// A JSON integer within the signed 64-bit range; nothing for larger ones,
// for numbers written with a fraction or an exponent, and for other types.
std::optional<std::int64_t> json_integer_field(const nlohmann::json& value, std::string_view key);

// A copy of value[key]; null when it is missing.
nlohmann::json json_field_or_null(const nlohmann::json& value, std::string_view key);

// The string elements of the array value[key], in order; others skipped.
nlohmann::json json_string_list(const nlohmann::json& value, std::string_view key);

// The string value[key], else the empty text.
std::string json_text_or_empty(const nlohmann::json& value, std::string_view key);

// True only when value[key] is JSON true.
bool json_flag(const nlohmann::json& value, std::string_view key);

}  // namespace brindlemoor::companion
