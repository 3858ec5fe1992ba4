#include "events/activity_tracker.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent_output/claude_blocks.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/tool_payloads.hpp"

namespace brindlemoor::events {
namespace {

using agent_output::json_member;
using agent_output::json_string_member;
using agent_output::normalize_activity_word;
using agent_output::ProviderEvent;
using agent_output::ProviderEventOrigin;
using nlohmann::json;
namespace provider = agent_output::provider;

bool fits_tool_text(std::string_view text) { return !text.empty() && text.size() <= tool_text_byte_limit; }

bool fits_tool_call_id(std::string_view id) { return !id.empty() && id.size() <= tool_call_id_byte_limit; }

// A path counts when it is 1 to 4,096 bytes long.
std::optional<std::string> fitting_path(const std::optional<std::string>& path) {
  return path && fits_tool_text(*path) ? path : std::nullopt;
}

// The first of the members that the object has decides: its value counts
// when it is a string that fits.
std::optional<std::string> first_present_path(const json& object, std::initializer_list<std::string_view> keys) {
  return fitting_path(agent_output::json_first_present_string(object, keys));
}

ToolActivity make_activity(std::string_view tool) {
  ToolActivity activity;
  activity.tool = normalize_tool_name(tool);
  activity.title = tool_activity_title(activity.tool);
  return activity;
}

bool is_failure_word(std::string_view status) {
  const std::string word = normalize_activity_word(status);
  return word == "failed" || word == "error" || word == "rejected";
}

bool is_failure_code(const std::optional<json>& exit_code) {
  const auto code = exit_code ? agent_output::json_value_as_integer(*exit_code) : std::nullopt;
  return code && *code != 0;
}

// The one file a change names; none for the placeholder of a call that named none.
std::optional<std::string> changed_file(const agent_output::FileChangeSet& change) {
  if (!change.changes || change.changes->empty()) return std::nullopt;
  const auto& path = change.changes->front().path;
  if (path == agent_output::unknown_file_path || !fits_tool_text(path)) return std::nullopt;
  return path;
}

// Claude announces a call (a command, a file change or another tool) in one
// record and gives its result in a later one, by the call's id.
void announce_claude_tool(ActivityTracker& tracker, const std::optional<std::string>& id, const json& payload) {
  if (!id || !fits_tool_call_id(*id)) return;
  if (tracker.pending_tools.size() >= tracked_tool_call_limit || tracker.completed_tool_ids.contains(*id)) return;
  const auto read = agent_output::read_tool_payload(payload);
  std::string_view tool = "tool";
  const json* input = nullptr;
  std::optional<std::string> changed;
  if (read) {
    std::visit(
        [&](const auto& call) {
          using Call = std::decay_t<decltype(call)>;
          if constexpr (std::is_same_v<Call, agent_output::CommandExecution>) {
            if (call.tool) tool = *call.tool;
            if (call.input) input = &*call.input;
          } else if constexpr (std::is_same_v<Call, agent_output::FileChangeSet>) {
            if (call.tool) tool = *call.tool;
            changed = changed_file(call);
          } else if constexpr (std::is_same_v<Call, agent_output::ToolCallPayload>) {
            tool = call.tool;
            input = &call.input;
          }
        },
        read->value);
  }
  auto activity = make_activity(tool);
  activity.file_path = std::move(changed);
  if (input != nullptr && input->is_object()) {
    activity.file_path = first_present_path(*input, {"file_path", "filePath", "path"});
    activity.command = command_text(json_member(*input, "command"));
  }
  tracker.pending_tools.insert_or_assign(*id, std::move(activity));
}

std::optional<ToolActivity> finish_claude_tool(ActivityTracker& tracker, const provider::ToolResult& result) {
  if (!result.item_id) return std::nullopt;
  const auto pending = tracker.pending_tools.find(*result.item_id);
  if (pending == tracker.pending_tools.end()) return std::nullopt;
  auto activity = std::move(pending->second);
  tracker.pending_tools.erase(pending);
  if (!mark_tool_call_completed(tracker, *result.item_id)) return std::nullopt;
  const auto read = agent_output::read_tool_payload(result.payload);
  const auto* outcome = read ? std::get_if<agent_output::ToolResultPayload>(&read->value) : nullptr;
  activity.failed = outcome != nullptr && outcome->is_error;
  return activity;
}

std::optional<ToolActivity> follow_claude(ActivityTracker& tracker, const ProviderEvent& event) {
  if (const auto* started = std::get_if<provider::ToolStarted>(&event)) {
    announce_claude_tool(tracker, started->item_id, started->payload);
  } else if (const auto* change = std::get_if<provider::FileChange>(&event)) {
    announce_claude_tool(tracker, change->item_id, change->payload);
  } else if (const auto* call = std::get_if<provider::ActivityStarted>(&event)) {
    announce_claude_tool(tracker, call->item_id, call->value);
  } else if (const auto* result = std::get_if<provider::ToolResult>(&event)) {
    return finish_claude_tool(tracker, *result);
  }
  return std::nullopt;
}

bool newly_completed(ActivityTracker& tracker, const std::optional<std::string>& id) {
  return id && fits_tool_call_id(*id) && mark_tool_call_completed(tracker, *id);
}

// OpenCode reports a call once it has ended: a command or another tool as
// its result, an edit as the change it made.
std::optional<ToolActivity> finish_opencode_tool(ActivityTracker& tracker, const ProviderEvent& event,
                                                 const std::optional<std::string>& part_tool) {
  const auto* result = std::get_if<provider::ToolResult>(&event);
  const auto* change = std::get_if<provider::FileChange>(&event);
  if (result == nullptr && change == nullptr) return std::nullopt;
  const auto read = agent_output::read_tool_payload(result != nullptr ? result->payload : change->payload);
  if (!read) return std::nullopt;
  if (const auto* command = std::get_if<agent_output::CommandExecution>(&read->value)) {
    if (!command->tool || !newly_completed(tracker, result != nullptr ? result->item_id : change->item_id)) {
      return std::nullopt;
    }
    auto activity = make_activity(*command->tool);
    activity.failed = command->status == "failed";
    if (command->input && command->input->is_object()) {
      activity.file_path = first_present_path(*command->input, {"filePath", "path"});
      if (const auto text = json_string_member(*command->input, "command"); text && fits_tool_text(*text)) {
        activity.command = std::string(*text);
      }
    }
    return activity;
  }
  const auto* files = std::get_if<agent_output::FileChangeSet>(&read->value);
  if (files == nullptr || change == nullptr || files->status != "completed" || !part_tool) return std::nullopt;
  if (!newly_completed(tracker, change->item_id)) return std::nullopt;
  auto activity = make_activity(*part_tool);
  activity.file_path = changed_file(*files);
  return activity;
}

std::optional<ToolActivity> codex_command(const agent_output::CommandExecution& command) {
  auto activity = make_activity("command");
  activity.failed = is_failure_word(command.status) || is_failure_code(command.exit_code);
  if (command.command && !command.command_truncated) activity.command = command_text(&*command.command);
  return activity;
}

// A Codex item of another type counts when it calls an MCP tool.
std::optional<ToolActivity> codex_tool_call(const provider::ActivityCompleted& item,
                                            const std::optional<std::string>& item_path) {
  if (!item.item_type || normalize_activity_word(*item.item_type) != "mcp_tool_call") return std::nullopt;
  const json* name = json_member(item.value, "tool");
  if (name == nullptr) name = json_member(item.value, "name");
  auto activity = make_activity(name != nullptr && name->is_string() ? "mcp." + name->get<std::string>() : "mcp.tool");
  const auto status = json_string_member(item.value, "status");
  const json* exit_code = json_member(item.value, "exit_code");
  activity.failed = is_failure_word(status.value_or("completed")) ||
                    is_failure_code(exit_code != nullptr ? std::optional<json>(*exit_code) : std::nullopt);
  activity.file_path = fitting_path(item_path);
  activity.command = command_text(json_member(item.value, "command"));
  return activity;
}

// Codex reports each finished item once: a command, a file change or a tool call.
std::optional<ToolActivity> finish_codex_item(ActivityTracker& tracker, const ProviderEvent& event,
                                              const std::optional<std::string>& item_path) {
  std::optional<std::string> id;
  std::optional<ToolActivity> activity;
  if (const auto* result = std::get_if<provider::ToolResult>(&event)) {
    const auto read = agent_output::read_tool_payload(result->payload);
    const auto* command = read ? std::get_if<agent_output::CommandExecution>(&read->value) : nullptr;
    if (command != nullptr) activity = codex_command(*command);
    id = result->item_id;
  } else if (const auto* change = std::get_if<provider::FileChange>(&event)) {
    const auto read = agent_output::read_tool_payload(change->payload);
    const auto* files = read ? std::get_if<agent_output::FileChangeSet>(&read->value) : nullptr;
    if (files != nullptr) {
      activity = make_activity("edit");
      activity->failed = is_failure_word(files->status);
      activity->file_path = fitting_path(item_path);
    }
    id = change->item_id;
  } else if (const auto* item = std::get_if<provider::ActivityCompleted>(&event)) {
    activity = codex_tool_call(*item, item_path);
    id = item->item_id;
  }
  if (!activity || !id || !mark_tool_call_completed(tracker, *id)) return std::nullopt;
  return activity;
}

}  // namespace

std::vector<ToolActivity> summarize_tool_activity(ActivityTracker& tracker, const agent_output::ToolEvents& read) {
  std::vector<ToolActivity> finished;
  for (const auto& event : read.events) {
    std::optional<ToolActivity> activity;
    switch (read.origin) {
      case ProviderEventOrigin::claude:
        activity = follow_claude(tracker, event);
        break;
      case ProviderEventOrigin::opencode:
        activity = finish_opencode_tool(tracker, event, read.part_tool);
        break;
      case ProviderEventOrigin::codex:
        activity = finish_codex_item(tracker, event, read.item_path);
        break;
      case ProviderEventOrigin::other:
      case ProviderEventOrigin::none:
        break;
    }
    if (activity) finished.push_back(std::move(*activity));
  }
  return finished;
}

std::string_view tool_activity_title(std::string_view tool) {
  if (tool.find("browser") != std::string_view::npos) return "Used browser";
  if (tool == "bash" || tool == "shell" || tool == "command") return "Ran command";
  if (tool == "edit") return "Edited file";
  if (tool == "glob") return "Found files";
  if (tool == "grep") return "Searched files";
  if (tool == "read") return "Read file";
  if (tool == "task") return "Delegated task";
  if (tool == "write") return "Wrote file";
  if (tool == "webfetch") return "Fetched URL";
  return "Used tool";
}

std::string normalize_tool_name(std::string_view name) {
  std::string normalized = normalize_activity_word(name);
  const bool allowed =
      normalized.size() <= tool_name_byte_limit && std::ranges::all_of(normalized, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
      });
  return allowed ? normalized : std::string("tool");
}

bool mark_tool_call_completed(ActivityTracker& tracker, std::string_view id) {
  if (!fits_tool_call_id(id) || tracker.completed_tool_ids.size() >= tracked_tool_call_limit) return false;
  return tracker.completed_tool_ids.emplace(id).second;
}

std::optional<std::string> command_text(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (fits_tool_text(text)) return text;
    return std::nullopt;
  }
  if (!value->is_array()) return std::nullopt;
  std::string joined;
  const auto parts = json_array_strings(*value);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined.push_back(' ');
    joined += parts[index];
  }
  if (fits_tool_text(joined)) return joined;
  return std::nullopt;
}

std::vector<std::string> json_array_strings(const json& array) {
  std::vector<std::string> strings;
  if (!array.is_array()) return strings;
  for (const auto& element : array) {
    if (element.is_string()) strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace brindlemoor::events
