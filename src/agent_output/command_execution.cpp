#include "agent_output/command_execution.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "agent_output/json_operations.hpp"
#include "agent_output/payload_bounds.hpp"
#include "agent_output/tool_payloads.hpp"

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

// The command as Codex gave it: a text, or a list of texts, clipped to the budget.
template <class P>
void set_command(P& out, const json& command, std::size_t budget) {
  if (auto clipped = clip_command_value(command, budget)) {
    out.command = std::move(clipped->value);
    out.command_truncated = clipped->clipped;
  }
}

std::vector<CommandAction> command_actions(const json& item) {
  const json* actions = first_present(item, {"commandActions", "command_actions"});
  if (actions == nullptr || !actions->is_array()) return {};
  std::vector<CommandAction> built;
  for (std::size_t i = 0; i < actions->size() && i < actions_read; ++i) {
    const json& element = (*actions)[i];
    if (!element.is_object()) return {};
    CommandAction action;
    if (const json* type = json_member(element, "type"); type != nullptr && type->is_string()) {
      const auto& text = type->get_ref<const std::string&>();
      if (!text.empty() && text.size() <= action_type_limit) action.type = text;
    }
    if (const json* command = json_member(element, "command")) set_command(action, *command, action_command_budget);
    if (action.type || action.command) built.push_back(std::move(action));
  }
  return built;
}

}  // namespace

json normalize_command_execution(const json& value, std::string_view default_status) {
  const json* found = item_object(value);
  const json item = found != nullptr ? *found : json::object();
  CommandExecution payload;
  payload.status = status_token_or_default(&item, default_status);
  if (const json* command = json_member(item, "command")) set_command(payload, *command, command_budget);
  if (const json* cwd = json_member(item, "cwd"); cwd != nullptr && cwd->is_string()) {
    set_clipped_text(payload.cwd, payload.cwd_truncated, cwd->get_ref<const std::string&>(), cwd_limit);
  }
  payload.command_actions = command_actions(item);
  if (const json* number = first_present(item, {"exitCode", "exit_code"}); number != nullptr && number->is_number()) {
    payload.exit_code = *number;
  }
  if (const json* number = first_present(item, {"durationMs", "duration_ms"});
      number != nullptr && number->is_number()) {
    payload.duration_ms = *number;
  }
  const json* output = first_present(item, {"aggregatedOutput", "aggregated_output", "output"});
  if (output != nullptr && output->is_string()) {
    const auto& text = output->get_ref<const std::string&>();
    set_clipped_text(payload.aggregated_output, payload.output_truncated, text, payload_byte_limit);
    payload.output_bytes = static_cast<std::uint64_t>(text.size());
  }
  return write_tool_payload(ToolPayloadItem{ToolPayload{std::move(payload)}});
}

}  // namespace brindlemoor::agent_output
