#include "agent_output/claude_blocks.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "agent_output/json_operations.hpp"
#include "agent_output/payload_bounds.hpp"
#include "agent_output/tool_payloads.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

bool has_type(const json& value, std::string_view type) {
  if (!value.is_object()) return false;
  const auto found = value.find("type");
  return found != value.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

// The message's "content" array: M is the value's "message" when it has one
// (whatever its type), else the value itself.
const json* content_blocks(const json& value) {
  const json* message = json_member(value, "message");
  const json& holder = message != nullptr ? *message : value;
  const json* content = json_member(holder, "content");
  return content != nullptr && content->is_array() ? content : nullptr;
}

std::string prefixed_lines(std::string_view text, char sign) {
  std::string out(1, sign);
  for (const char c : text) {
    out.push_back(c);
    if (c == '\n') out.push_back(sign);
  }
  return out;
}

FileChangeEntry file_change_entry(const std::string& tool, const json& input) {
  const bool create = ascii_lower(tool) == "write";
  FileChangeEntry change;
  // A path member of another type makes the file unknown rather than letting
  // a later member name one the call may not have meant.
  change.path = json_first_present_string(input, {"file_path", "filePath", "path", "notebook_path"})
                    .value_or(std::string(unknown_file_path));
  change.kind = create ? "create" : "update";
  if (create) {
    if (const auto content = json_string_member(input, "content")) {
      change.content = *content;
      change.additions = count_text_lines(content);
      change.deletions = 0;
    }
    return change;
  }
  const auto old_text = json_string_member(input, "old_string");
  const auto new_text = json_string_member(input, "new_string");
  change.additions = count_text_lines(new_text);
  change.deletions = count_text_lines(old_text);
  if (old_text || new_text) {
    change.diff = "--- a/" + change.path + "\n+++ b/" + change.path + "\n@@\n" +
                  prefixed_lines(old_text.value_or(""), '-') + "\n" + prefixed_lines(new_text.value_or(""), '+');
  }
  return change;
}

// A call's payload, capped as a whole.
json capped_payload(ToolPayload payload) { return cap_payload_size(write_tool_payload(payload)); }

ProviderEvent tool_use_event(const json& block, std::optional<std::string> item_id) {
  std::string tool = json_first_string_field(block, {"name"}).value_or("tool");
  const json* input_value = json_member(block, "input");
  json input = input_value != nullptr ? *input_value : json(nullptr);
  const std::string lowered = ascii_lower(tool);
  if (lowered == "bash" || lowered == "shell" || lowered == "command" || lowered == "powershell") {
    const auto command = json_string_member(input, "command");
    CommandExecution payload;
    payload.command = command ? std::string(*command) : tool;
    payload.tool = std::move(tool);
    payload.status = "inProgress";
    payload.input = std::move(input);
    return provider::ToolStarted{std::move(item_id), capped_payload({std::move(payload)})};
  }
  if (lowered == "edit" || lowered == "write" || lowered == "multiedit" || lowered == "notebookedit") {
    FileChangeSet payload;
    payload.status = "inProgress";
    payload.changes = std::vector{file_change_entry(tool, input)};
    payload.tool = std::move(tool);
    return provider::FileChange{std::move(item_id), capped_payload({std::move(payload)})};
  }
  return provider::ActivityStarted{
      std::move(item_id), "toolCall",
      capped_payload({ToolCallPayload{.tool = std::move(tool), .status = "inProgress", .input = std::move(input)}})};
}

}  // namespace

bool is_tool_result_block(const json& value) { return has_type(value, "tool_result"); }
bool is_tool_use_block(const json& value) { return has_type(value, "tool_use"); }

ProviderEvent parse_claude_assistant_message(const json& value) {
  if (const json* blocks = content_blocks(value)) {
    for (const auto& block : *blocks) {
      const auto type = json_string_member(block, "type");
      if (!type) continue;
      const std::string lowered = ascii_lower(*type);
      if (lowered != "text" && lowered != "thinking" && lowered != "tool_use") continue;
      auto item_id = json_first_string_field(block, {"id", "tool_use_id"});
      if (lowered == "text") {
        return provider::AssistantMessage{json_first_string_field(block, {"text"}).value_or(""), std::move(item_id)};
      }
      if (lowered == "thinking") {
        return provider::Reasoning{json_first_string_field(block, {"thinking", "text"}).value_or(""),
                                   std::move(item_id)};
      }
      return tool_use_event(block, std::move(item_id));
    }
  }
  return provider::RawRecord{value};
}

ClaudeContentCursor::ClaudeContentCursor(const json& line) : line_(line), blocks_(content_blocks(line)) {}

std::optional<ProviderEvent> ClaudeContentCursor::next_claude_tool_use() {
  while (blocks_ != nullptr && next_ < blocks_->size()) {
    const json& block = (*blocks_)[next_++];
    if (!is_tool_use_block(block)) continue;
    return tool_use_event(block, json_first_string_field(block, {"id", "tool_use_id"}));
  }
  return std::nullopt;
}

std::optional<ProviderEvent> ClaudeContentCursor::next_claude_tool_result() {
  while (blocks_ != nullptr && next_ < blocks_->size()) {
    const json& block = (*blocks_)[next_++];
    if (!is_tool_result_block(block)) continue;
    return provider::ToolResult{json_first_string_field(block, {"tool_use_id", "id"}),
                                normalize_claude_tool_result(block, line_)};
  }
  return std::nullopt;
}

json normalize_claude_tool_result(const json& block, const json& line) {
  const bool failed = json_member_is_true(block, "is_error");
  ToolResultPayload payload{.status = failed ? "failed" : "completed",
                            .is_error = failed,
                            .tool_use_id = json_first_string_field(block, {"tool_use_id", "id"}),
                            .content = std::nullopt,
                            .metadata = std::nullopt};
  if (const json* content = json_member(block, "content")) payload.content = *content;
  if (const json* metadata = json_member(line, "tool_use_result")) payload.metadata = *metadata;
  return capped_payload({std::move(payload)});
}

}  // namespace brindlemoor::agent_output
