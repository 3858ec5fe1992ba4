#include "events/activity_tracker.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent_output/json_operations.hpp"

namespace brindlemoor::events {
namespace {

using agent_output::json_member;
using agent_output::json_string_member;
using agent_output::normalize_activity_word;
using nlohmann::json;

bool fits_tool_text(std::string_view text) { return !text.empty() && text.size() <= tool_text_byte_limit; }

bool fits_tool_call_id(std::string_view id) { return !id.empty() && id.size() <= tool_call_id_byte_limit; }

// The first of the members that the object has decides: its value counts
// when it is a string of 1 to 4,096 bytes.
std::optional<std::string> first_present_path(const json& object, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    const json* value = json_member(object, key);
    if (value == nullptr) continue;
    if (value->is_string() && fits_tool_text(value->get_ref<const std::string&>())) {
      return value->get<std::string>();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

ToolActivity make_activity(std::string tool) {
  ToolActivity activity;
  activity.tool = std::move(tool);
  activity.title = tool_activity_title(activity.tool);
  return activity;
}

const json* message_blocks(const json& line) {
  const json* message = json_member(line, "message");
  if (message == nullptr) return nullptr;
  const json* content = json_member(*message, "content");
  return content != nullptr && content->is_array() ? content : nullptr;
}

bool has_type(const json& block, std::string_view type) {
  const auto found = json_string_member(block, "type");
  return found && *found == type;
}

void announce_claude_tools(ActivityTracker& tracker, const json& line) {
  const json* blocks = message_blocks(line);
  if (blocks == nullptr) return;
  for (const auto& block : *blocks) {
    if (!block.is_object() || !has_type(block, "tool_use")) continue;
    const auto id = json_string_member(block, "id");
    if (!id || !fits_tool_call_id(*id)) continue;
    if (tracker.pending_tools.size() >= tracked_tool_call_limit || tracker.completed_tool_ids.contains(*id)) continue;
    const auto name = json_string_member(block, "name");
    auto activity = make_activity(normalize_tool_name(name ? *name : std::string_view("tool")));
    if (const json* input = json_member(block, "input"); input != nullptr && input->is_object()) {
      activity.file_path = first_present_path(*input, {"file_path", "filePath", "path"});
      activity.command = command_text(json_member(*input, "command"));
    }
    tracker.pending_tools.insert_or_assign(std::string(*id), std::move(activity));
  }
}

std::vector<ToolActivity> finish_claude_tools(ActivityTracker& tracker, const json& line) {
  std::vector<ToolActivity> finished;
  const json* blocks = message_blocks(line);
  if (blocks == nullptr) return finished;
  for (const auto& block : *blocks) {
    if (!block.is_object() || !has_type(block, "tool_result")) continue;
    const auto id = json_string_member(block, "tool_use_id");
    if (!id) continue;
    const auto pending = tracker.pending_tools.find(*id);
    if (pending == tracker.pending_tools.end()) continue;
    auto activity = std::move(pending->second);
    tracker.pending_tools.erase(pending);
    if (!mark_tool_call_completed(tracker, *id)) continue;
    activity.failed = agent_output::json_member_is_true(block, "is_error");
    finished.push_back(std::move(activity));
  }
  return finished;
}

std::vector<ToolActivity> finish_opencode_tool(ActivityTracker& tracker, const json& line) {
  const json* part = json_member(line, "part");
  if (part == nullptr || !part->is_object()) return {};
  const json* state = json_member(*part, "state");
  if (state == nullptr || !state->is_object()) return {};
  const auto status = json_string_member(*state, "status");
  if (!status) return {};
  const std::string word = normalize_activity_word(*status);
  bool failed = false;
  if (word == "error" || word == "failed" || word == "rejected") {
    failed = true;
  } else if (word != "done" && word != "success" && word != "completed") {
    return {};
  }
  const auto id = json_string_member(*part, "id");
  if (!id || !fits_tool_call_id(*id) || !mark_tool_call_completed(tracker, *id)) return {};
  const auto tool = json_string_member(*part, "tool");
  if (!tool) return {};
  auto activity = make_activity(normalize_tool_name(*tool));
  if (const json* input = json_member(*state, "input"); input != nullptr && input->is_object()) {
    activity.file_path = first_present_path(*input, {"filePath", "path"});
    if (const auto command = json_string_member(*input, "command"); command && fits_tool_text(*command)) {
      activity.command = std::string(*command);
    }
  }
  activity.failed = failed;
  return {std::move(activity)};
}

std::optional<std::string> codex_tool_text(const json& item, std::string_view item_type) {
  const std::string word = normalize_activity_word(item_type);
  if (word == "file_change") return "edit";
  if (word == "command_execution") return "command";
  if (word != "mcp_tool_call") return std::nullopt;
  const json* member = json_member(item, "tool");
  if (member == nullptr) member = json_member(item, "name");
  if (member == nullptr || !member->is_string()) return "mcp.tool";
  return "mcp." + member->get<std::string>();
}

std::vector<ToolActivity> finish_codex_item(ActivityTracker& tracker, const json& line) {
  const json* item = json_member(line, "item");
  if (item == nullptr || !item->is_object()) return {};
  const auto id = json_string_member(*item, "id");
  const auto type = json_string_member(*item, "type");
  if (!id || !type) return {};
  auto tool = codex_tool_text(*item, *type);
  if (!tool || !mark_tool_call_completed(tracker, *id)) return {};
  const auto status = json_string_member(*item, "status");
  const std::string word = normalize_activity_word(status ? *status : std::string_view("completed"));
  bool failed = word == "failed" || word == "error" || word == "rejected";
  if (!failed) {
    const json* exit_code = json_member(*item, "exit_code");
    const auto code = exit_code != nullptr ? agent_output::json_value_as_integer(*exit_code) : std::nullopt;
    failed = code && *code != 0;
  }
  auto activity = make_activity(normalize_tool_name(*tool));
  activity.file_path = first_present_path(*item, {"path", "file_path", "filePath"});
  activity.command = command_text(json_member(*item, "command"));
  activity.failed = failed;
  return {std::move(activity)};
}

}  // namespace

std::vector<ToolActivity> summarize_tool_activity(ActivityTracker& tracker, const json& value) {
  if (!value.is_object()) return {};
  const auto type = json_string_member(value, "type");
  if (!type) return {};
  if (*type == "assistant") {
    announce_claude_tools(tracker, value);
    return {};
  }
  if (*type == "user") return finish_claude_tools(tracker, value);
  if (*type == "tool_use") return finish_opencode_tool(tracker, value);
  if (*type == "item.completed") return finish_codex_item(tracker, value);
  return {};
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
