#include "agent_output/opencode_tool.hpp"

#include <array>
#include <utility>
#include <vector>

#include "agent_output/apply_patch.hpp"
#include "agent_output/bounded_value.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/tool_payloads.hpp"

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

std::optional<FileChangeEntry> single_file_change(const json& part, const json* input) {
  if (input == nullptr) return std::nullopt;
  auto path = json_first_string_field(*input, {"filePath", "file_path", "path", "file"});
  if (!path) return std::nullopt;
  FileChangeEntry entry;
  entry.path = std::move(*path);
  entry.kind = ascii_lower(read_tool_name(part)) == "write" ? "create" : "update";
  copy_change_members(entry, input, nullptr,
                      {"content", "diff", "patch", "additions", "deletions", "oldString", "newString"});
  if (const auto content = string_held(entry.content)) {
    if (!entry.additions) entry.additions = count_text_lines(*content);
    if (!entry.deletions) entry.deletions = 0U;
  }
  return entry;
}

std::vector<FileChangeEntry> metadata_changes(const json& part) {
  std::vector<FileChangeEntry> changes;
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

std::vector<FileChangeEntry> patch_text_changes(const json* input) {
  std::vector<FileChangeEntry> changes;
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

// A part's own members that stand beside the changes it made.
constexpr std::array<std::pair<std::string_view, std::optional<json> FileChangeSet::*>, 7> part_change_members{{
    {"path", &FileChangeSet::path},
    {"file", &FileChangeSet::file},
    {"filePath", &FileChangeSet::file_path},
    {"operation", &FileChangeSet::operation},
    {"patch", &FileChangeSet::patch},
    {"diff", &FileChangeSet::diff},
    {"input", &FileChangeSet::input},
}};

CommandExecution opencode_command(const json& part, std::string_view status) {
  const json* input = read_tool_input(part);
  std::string tool = read_tool_name(part);
  auto command = input != nullptr ? json_first_string_field(*input, {"command", "cmd"}) : std::nullopt;
  if (!command) command = json_first_string_field(part, {"command", "cmd"});
  CommandExecution payload;
  payload.command = clip_opencode_text(command.value_or(tool));
  payload.tool = std::move(tool);
  payload.status = status;
  if (input != nullptr) payload.input = *input;
  if (part.is_object()) {
    const json* output = json_member(part, "output");
    if (output == nullptr) output = json_member(part, "result");
    if (output == nullptr) {
      const json* state = json_member(part, "state");
      output = state != nullptr ? json_member(*state, "output") : nullptr;
    }
    if (output != nullptr) payload.aggregated_output = *output;
  }
  return payload;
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
    auto payload = opencode_command(part, "failed");
    payload.error = std::move(*reason);
    return provider::ToolResult{std::move(item_id), write_tool_payload(ToolPayload{std::move(payload)})};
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
  return write_tool_payload(ToolPayload{opencode_command(part, status)});
}

json build_opencode_file_change_payload(const json& part, std::string_view status) {
  FileChangeSet payload;
  payload.status = status;
  for (const auto& [key, member] : part_change_members) {
    if (const json* value = json_member(part, key)) payload.*member = *value;
  }
  const json* input = read_tool_input(part);
  if (auto single = single_file_change(part, input)) {
    payload.changes = std::vector{std::move(*single)};
  } else {
    auto changes = metadata_changes(part);
    if (changes.empty()) changes = patch_text_changes(input);
    if (!changes.empty()) payload.changes = std::move(changes);
  }
  return write_tool_payload(ToolPayload{std::move(payload)});
}

std::optional<FileChangeEntry> build_opencode_change_entry(const json& element) {
  auto path =
      json_first_string_field(element, {"relativePath", "relative_path", "filePath", "file_path", "path", "file"});
  if (!path) return std::nullopt;
  FileChangeEntry entry;
  entry.path = std::move(*path);
  entry.kind = json_first_string_field(element, {"type", "kind", "operation"});
  copy_change_members(entry, &element, nullptr, {"patch", "diff", "additions", "deletions"});
  return entry;
}

}  // namespace brindlemoor::agent_output
