#include "agent_output/json_operations.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

std::optional<std::string> json_first_string_field(const json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (const auto key : keys) {
    const auto found = value.find(key);
    if (found != value.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> json_first_present_string(const json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (const auto key : keys) {
    const auto found = value.find(key);
    if (found == value.end()) continue;
    if (found->is_string()) return found->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

const json* json_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

json json_value_as_object(json value) {
  if (value.is_object()) return value;
  return single_entry_object("value", std::move(value));
}

json single_entry_object(std::string_view key, json value) {
  json out = json::object();
  out[std::string(key)] = std::move(value);
  return out;
}

std::string collect_value_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (const auto& element : value) {
      auto text = collect_value_text(element);
      if (text.empty()) continue;
      if (!out.empty()) out.push_back('\n');
      out += text;
    }
    return out;
  }
  if (value.is_object()) {
    static constexpr std::array<std::string_view, 7> readable{"error", "message", "response", "result",
                                                              "text",  "content", "output"};
    for (const auto key : readable) {
      const auto found = value.find(key);
      if (found != value.end()) return collect_value_text(*found);
    }
  }
  return {};
}

std::string remove_chars(std::string_view text, char a, char b, char c, char d) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch != a && ch != b && ch != c && ch != d) out.push_back(ch);
  }
  return out;
}

std::string replace_chars(std::string_view text, char a, char b, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == a || ch == b) {
      out += replacement;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::optional<std::int64_t> json_value_as_integer(const json& value) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::uint64_t count_text_lines(std::optional<std::string_view> text) {
  if (!text || text->empty()) return 0;
  std::string lines;
  lines.reserve(text->size());
  for (std::size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
    lines.push_back((*text)[i]);
  }
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  if (lines.empty()) return 0;
  return static_cast<std::uint64_t>(std::ranges::count(lines, '\n')) + 1;
}

std::string normalize_activity_word(std::string_view text) {
  std::string out = ascii_lower(text);
  std::ranges::replace(out, '-', '_');
  return out;
}

std::string clip_event_text(std::string_view text) {
  return std::string(support::cut_at_byte_limit(text, clipped_text_byte_limit));
}

json json_member_or_null(const json& value, std::string_view key) {
  const json* found = json_member(value, key);
  return found != nullptr ? *found : json(nullptr);
}

std::optional<std::string_view> json_string_member(const json& value, std::string_view key) {
  const json* found = json_member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

bool json_member_is_true(const json& value, std::string_view key) {
  const json* found = json_member(value, key);
  return found != nullptr && found->is_boolean() && found->get<bool>();
}

bool detect_provider_error(const json& record) {
  if (!record.is_object()) return false;
  std::string type;
  auto type_value = record.find("type");
  if (type_value == record.end()) type_value = record.find("event");
  if (type_value != record.end() && type_value->is_string()) {
    type = normalize_activity_word(type_value->get_ref<const std::string&>());
  }
  const bool result_type = type == "run_result" || type == "run_end" || type == "result";
  if (result_type && (json_member_is_true(record, "is_error") || json_member_is_true(record, "isError"))) return true;
  if (json_member_is_true(record, "provider_error") || json_member_is_true(record, "providerError")) return true;
  if (type == "error" || type == "failed" || type == "turn.failed" || type == "turn_failed" || type == "result_error") {
    return true;
  }
  if (result_type) {
    const auto error = record.find("error");
    if (error != record.end() && !error->is_null()) return true;
  }
  return false;
}

}  // namespace brindlemoor::agent_output
