#include "agent_output/command_execution.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "agent_output/json_operations.hpp"
#include "agent_output/payload_bounds.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::size_t command_budget = 16'384;
constexpr std::size_t cwd_limit = 4'096;
constexpr std::size_t actions_read = 32;
constexpr std::size_t action_command_budget = 2'048;
constexpr std::size_t action_type_limit = 64;

// The first of the keys present in the object decides, whatever it holds.
const json* first_present(const json& object, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    if (const json* value = json_member(object, key)) return value;
  }
  return nullptr;
}

void set_command(json& out, const json& command, std::size_t budget) {
  if (auto clipped = clip_command_value(command, budget)) {
    out["command"] = std::move(clipped->value);
    if (clipped->clipped) out["commandTruncated"] = true;
  }
}

void set_clipped_text(json& out, const char* key, const char* flag_key, std::string_view text, std::size_t limit) {
  auto clipped = clip_text_at_boundary(text, limit);
  out[key] = std::move(clipped.text);
  if (clipped.clipped) out[flag_key] = true;
}

std::optional<json> command_actions(const json& item) {
  const json* actions = first_present(item, {"commandActions", "command_actions"});
  if (actions == nullptr || !actions->is_array()) return std::nullopt;
  json built = json::array();
  for (std::size_t i = 0; i < actions->size() && i < actions_read; ++i) {
    const json& element = (*actions)[i];
    if (!element.is_object()) return std::nullopt;
    json action = json::object();
    if (const json* type = json_member(element, "type"); type != nullptr && type->is_string()) {
      const auto& text = type->get_ref<const std::string&>();
      if (!text.empty() && text.size() <= action_type_limit) action["type"] = text;
    }
    if (const json* command = json_member(element, "command")) set_command(action, *command, action_command_budget);
    if (!action.empty()) built.push_back(std::move(action));
  }
  if (built.empty()) return std::nullopt;
  return built;
}

}  // namespace

json normalize_command_execution(const json& value, std::string_view default_status) {
  const json* found = item_object(value);
  const json item = found != nullptr ? *found : json::object();
  json payload = json::object();
  payload["type"] = "commandExecution";
  payload["status"] = status_token_or_default(&item, default_status);
  if (const json* command = json_member(item, "command")) set_command(payload, *command, command_budget);
  if (const json* cwd = json_member(item, "cwd"); cwd != nullptr && cwd->is_string()) {
    set_clipped_text(payload, "cwd", "cwdTruncated", cwd->get_ref<const std::string&>(), cwd_limit);
  }
  if (auto actions = command_actions(item)) payload["commandActions"] = std::move(*actions);
  for (const auto& [out_key, keys] : {std::pair{"exitCode", std::pair{"exitCode", "exit_code"}},
                                      std::pair{"durationMs", std::pair{"durationMs", "duration_ms"}}}) {
    const json* number = first_present(item, {keys.first, keys.second});
    if (number != nullptr && number->is_number()) payload[out_key] = *number;
  }
  const json* output = first_present(item, {"aggregatedOutput", "aggregated_output", "output"});
  if (output != nullptr && output->is_string()) {
    const auto& text = output->get_ref<const std::string&>();
    set_clipped_text(payload, "aggregatedOutput", "outputTruncated", text, payload_byte_limit);
    payload["outputBytes"] = static_cast<std::uint64_t>(text.size());
  }
  return single_entry_object("item", std::move(payload));
}

}  // namespace brindlemoor::agent_output
