#include "agent_output/opencode_tool.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "agent_output/apply_patch.hpp"
#include "agent_output/bounded_value.hpp"
#include "agent_output/json_operations.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

bool is_file_editing_tool(std::string_view lowered) {
  static constexpr std::array<std::string_view, 6> tools{"edit",      "write",      "patch",
                                                         "multiedit", "applypatch", "apply_patch"};
  return std::ranges::find(tools, lowered) != tools.end();
}

// The part's member, else the member of its "state" object.
const json* part_or_state_member(const json& part, std::string_view key) {
  if (const json* direct = json_member(part, key)) return direct;
  const json* state = json_member(part, "state");
  return state != nullptr ? json_member(*state, key) : nullptr;
}

void copy_members(json& to, const json& from, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    if (const json* value = json_member(from, key)) to[std::string(key)] = *value;
  }
}

std::optional<json> single_file_change(const json& part, const json* input) {
  if (input == nullptr) return std::nullopt;
  auto path = json_first_string_field(*input, {"filePath", "file_path", "path", "file"});
  if (!path) return std::nullopt;
  json entry = json::object();
  entry["path"] = std::move(*path);
  entry["kind"] = ascii_lower(read_tool_name(part)) == "write" ? "create" : "update";
  copy_members(entry, *input, {"content", "diff", "patch", "additions", "deletions", "oldString", "newString"});
  if (const json* content = json_member(*input, "content"); content != nullptr && content->is_string()) {
    if (!entry.contains("additions")) entry["additions"] = count_text_lines(content->get_ref<const std::string&>());
    if (!entry.contains("deletions")) entry["deletions"] = 0U;
  }
  return entry;
}

json metadata_changes(const json& part) {
  json changes = json::array();
  if (!part.is_object()) return changes;
  const json* metadata = part_or_state_member(part, "metadata");
  const json* files = metadata != nullptr ? json_member(*metadata, "files") : nullptr;
  if (files == nullptr) files = json_member(part, "files");
  if (files == nullptr || !files->is_array()) return changes;
  for (const auto& element : *files) {
    if (auto entry = build_opencode_change_entry(element)) changes.push_back(std::move(*entry));
  }
  return changes;
}

json patch_text_changes(const json* input) {
  json changes = json::array();
  const auto text =
      input != nullptr ? json_first_string_field(*input, {"patchText", "patch_text", "patch"}) : std::nullopt;
  if (!text) return changes;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (auto entry = parse_apply_patch_headers(rest.substr(0, end))) changes.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return changes;
}

// The error of a call whose state is "error", in OpenCode's words.
std::optional<std::string> tool_error(const json& part) {
  const json* state = json_member(part, "state");
  if (state == nullptr || json_first_string_field(*state, {"status"}) != "error") return std::nullopt;
  auto reason = json_first_string_field(*state, {"error"});
  return clip_opencode_text(reason && !reason->empty() ? *reason : unexplained_tool_failure);
}

}  // namespace

std::string read_tool_name(const json& part) {
  return json_first_string_field(part, {"tool", "name", "command"}).value_or("tool");
}

const json* read_tool_input(const json& part) {
  if (!part.is_object()) return nullptr;
  if (const json* input = json_member(part, "input")) return input;
  if (const json* args = json_member(part, "args")) return args;
  const json* state = json_member(part, "state");
  return state != nullptr ? json_member(*state, "input") : nullptr;
}

ProviderEvent normalize_opencode_tool_part(const json& part, std::optional<std::string> item_id, bool completed) {
  if (auto reason = tool_error(part); reason && completed) {
    // A failed edit changed no file: it is the failed call, with OpenCode's reason.
    auto payload = build_opencode_command_payload(part, "failed");
    payload["error"] = std::move(*reason);
    return provider::ToolResult{std::move(item_id), std::move(payload)};
  }
  const std::string_view status = completed ? "completed" : "inProgress";
  if (is_file_editing_tool(ascii_lower(read_tool_name(part)))) {
    return provider::FileChange{std::move(item_id), build_opencode_file_change_payload(part, status)};
  }
  auto payload = build_opencode_command_payload(part, status);
  if (completed) return provider::ToolResult{std::move(item_id), std::move(payload)};
  return provider::ToolStarted{std::move(item_id), std::move(payload)};
}

json build_opencode_command_payload(const json& part, std::string_view status) {
  const json* input = read_tool_input(part);
  const std::string tool = read_tool_name(part);
  auto command = input != nullptr ? json_first_string_field(*input, {"command", "cmd"}) : std::nullopt;
  if (!command) command = json_first_string_field(part, {"command", "cmd"});
  json payload = json::object();
  payload["type"] = "commandExecution";
  payload["command"] = clip_opencode_text(command.value_or(tool));
  payload["tool"] = tool;
  payload["status"] = status;
  if (input != nullptr) payload["input"] = *input;
  if (part.is_object()) {
    const json* output = json_member(part, "output");
    if (output == nullptr) output = json_member(part, "result");
    if (output == nullptr) {
      const json* state = json_member(part, "state");
      output = state != nullptr ? json_member(*state, "output") : nullptr;
    }
    if (output != nullptr) payload["aggregatedOutput"] = *output;
  }
  return payload;
}

json build_opencode_file_change_payload(const json& part, std::string_view status) {
  json payload = json::object();
  payload["type"] = "fileChange";
  payload["status"] = status;
  copy_members(payload, part, {"path", "file", "filePath", "operation", "patch", "diff", "input"});
  const json* input = read_tool_input(part);
  if (auto single = single_file_change(part, input)) {
    payload["changes"] = json::array({std::move(*single)});
    return payload;
  }
  auto changes = metadata_changes(part);
  if (changes.empty()) changes = patch_text_changes(input);
  if (!changes.empty()) payload["changes"] = std::move(changes);
  return payload;
}

std::optional<json> build_opencode_change_entry(const json& element) {
  auto path =
      json_first_string_field(element, {"relativePath", "relative_path", "filePath", "file_path", "path", "file"});
  if (!path) return std::nullopt;
  json entry = json::object();
  entry["path"] = std::move(*path);
  if (auto kind = json_first_string_field(element, {"type", "kind", "operation"})) entry["kind"] = std::move(*kind);
  copy_members(entry, element, {"patch", "diff", "additions", "deletions"});
  return entry;
}

}  // namespace brindlemoor::agent_output
