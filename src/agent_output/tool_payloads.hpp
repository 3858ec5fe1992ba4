#pragma once
// The payloads that the normalisers store with a run's tool, command and
// file-change events, each shape declared once: written through these
// tables, and read back through them. Whatever an agent gave as its own
// value (a tool's input, an output of any form, a count it reported) stays a
// JSON member, passed on as it came. A flag is written only when it holds.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"
#include "support/json/tag.hpp"

namespace brindlemoor::agent_output {

// One step Codex says a command takes (reading a file, listing a folder).
struct CommandAction {
  std::optional<std::string> type;
  std::optional<nlohmann::json> command;  // a text, or a list of texts
  bool command_truncated = false;

  bool operator==(const CommandAction&) const = default;
};

// A shell command, or a tool call shown as one, started or finished.
struct CommandExecution {
  std::string status;
  std::optional<nlohmann::json> command;  // a text, or Codex's list of texts
  bool command_truncated = false;
  std::optional<std::string> tool;
  std::optional<std::string> cwd;
  bool cwd_truncated = false;
  std::vector<CommandAction> command_actions;  // left out when empty
  std::optional<nlohmann::json> exit_code;
  std::optional<nlohmann::json> duration_ms;
  std::optional<nlohmann::json> input;
  std::optional<nlohmann::json> aggregated_output;
  bool output_truncated = false;
  std::optional<std::uint64_t> output_bytes;  // of the whole output, before it was clipped
  std::optional<std::string> error;           // why a failed call failed, in its agent's words

  bool operator==(const CommandExecution&) const = default;
};

// One file that a change touched.
struct FileChangeEntry {
  std::string path;
  bool path_truncated = false;
  std::optional<std::string> kind;
  std::optional<nlohmann::json> content;
  std::optional<nlohmann::json> diff;
  bool diff_truncated = false;
  std::optional<std::uint64_t> diff_bytes;
  std::optional<nlohmann::json> patch;
  std::optional<nlohmann::json> old_string;
  std::optional<nlohmann::json> new_string;
  // The lines added and deleted as counted, null where nothing could be
  // counted, or as the agent reported them.
  std::optional<nlohmann::json> additions;
  std::optional<nlohmann::json> deletions;
  std::optional<std::string> move_path;
  bool move_path_truncated = false;

  bool operator==(const FileChangeEntry&) const = default;
};

// Files changed by one call. An OpenCode part's own path, operation, patch
// and input members stand beside its changes.
struct FileChangeSet {
  std::string status;
  std::optional<std::string> tool;
  std::optional<nlohmann::json> path;
  std::optional<nlohmann::json> file;
  std::optional<nlohmann::json> file_path;
  std::optional<nlohmann::json> operation;
  std::optional<nlohmann::json> patch;
  std::optional<nlohmann::json> diff;
  std::optional<nlohmann::json> input;
  std::optional<std::vector<FileChangeEntry>> changes;
  bool changes_truncated = false;

  bool operator==(const FileChangeSet&) const = default;
};

// What a Claude tool gave back.
struct ToolResultPayload {
  std::string status;
  bool is_error = false;
  std::optional<std::string> tool_use_id;
  std::optional<nlohmann::json> content;
  std::optional<nlohmann::json> metadata;  // the line's own account of the result

  bool operator==(const ToolResultPayload&) const = default;
};

// A Claude tool call that is neither a command nor a file change.
struct ToolCallPayload {
  std::string tool;
  std::string status;
  nlohmann::json input;  // null when the call had none

  bool operator==(const ToolCallPayload&) const = default;
};

// A Goose tool request or response.
struct GooseToolPayload {
  std::optional<nlohmann::json> name;
  std::optional<nlohmann::json> input;
  std::optional<std::string> output;
  std::string status;
  std::optional<bool> is_error;

  bool operator==(const GooseToolPayload&) const = default;
};

// A stored tool payload, named by its "type".
struct ToolPayload {
  std::variant<CommandExecution, FileChangeSet, ToolResultPayload, ToolCallPayload, GooseToolPayload> value;

  bool operator==(const ToolPayload&) const = default;
};

// A Codex item: the payload under "item".
struct ToolPayloadItem {
  ToolPayload item;

  bool operator==(const ToolPayloadItem&) const = default;
};

// A tool call of the agents that name it without a type: its name, what it
// was given and what it gave back, each as the agent wrote it.
struct ToolCallUpdate {
  std::optional<nlohmann::json> name;
  std::optional<nlohmann::json> description;
  std::optional<nlohmann::json> arguments;
  std::optional<nlohmann::json> output;
  std::string status;
  std::optional<std::string> error;  // why a failed call failed, in its agent's words

  bool operator==(const ToolCallUpdate&) const = default;
};

const support::RecordReader<CommandAction>& record_reader(support::Tag<CommandAction>);
const support::RecordReader<CommandExecution>& record_reader(support::Tag<CommandExecution>);
const support::RecordReader<FileChangeEntry>& record_reader(support::Tag<FileChangeEntry>);
const support::RecordReader<FileChangeSet>& record_reader(support::Tag<FileChangeSet>);
const support::RecordReader<ToolResultPayload>& record_reader(support::Tag<ToolResultPayload>);
const support::RecordReader<ToolCallPayload>& record_reader(support::Tag<ToolCallPayload>);
const support::RecordReader<GooseToolPayload>& record_reader(support::Tag<GooseToolPayload>);
const support::TaggedReader<ToolPayload>& tagged_reader(support::Tag<ToolPayload>);
const support::RecordReader<ToolPayloadItem>& record_reader(support::Tag<ToolPayloadItem>);
const support::RecordReader<ToolCallUpdate>& record_reader(support::Tag<ToolCallUpdate>);

// A stored payload read back through its table, Codex's form under "item"
// too; none for any other value (one capped to a text, say).
std::optional<ToolPayload> read_tool_payload(const nlohmann::json& payload);

// The stored form: a sorted object, as the events hold their payloads.
template <class P>
nlohmann::json write_tool_payload(const P& payload) {
  return support::write_record<nlohmann::json>(payload);
}

// The members of a change that the agent gives as its own values, among
// "content", "diff", "patch", "oldString", "newString", "additions" and
// "deletions", those named in `keys`: each from `first`, else from `second`
// (either may be none), left unset where neither has it.
void copy_change_members(FileChangeEntry& entry, const nlohmann::json* first, const nlohmann::json* second,
                         std::initializer_list<std::string_view> keys);

// The value when it is a JSON string.
std::optional<std::string_view> string_held(const std::optional<nlohmann::json>& value);

// A failed call keeps the agent's reason, so that whoever reads the run
// learns why the work it asked for was not done.
template <class P>
void mark_tool_failed(P& payload, std::string reason) {
  payload.status = "failed";
  payload.error = std::move(reason);
}

}  // namespace brindlemoor::agent_output
