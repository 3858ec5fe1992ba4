#include "agent_output/tool_payloads.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent_output/json_operations.hpp"

namespace brindlemoor::agent_output {

using support::Field;
using support::field;
using support::RecordReader;
using support::UnknownKeys;

namespace {

// Read as false when absent, written only when true.
template <class R>
Field<R> flag_when_set(std::string_view key, bool R::*member) {
  return support::left_out_when(support::defaulted_field(key, member, false),
                                [member](const R& r) { return !(r.*member); });
}

// Left out when none. An agent's own JSON value keeps a null it gave: null
// and absent are two things it may have said.
template <class R, class T>
Field<R> member_when_present(std::string_view key, std::optional<T> R::*member) {
  Field<R> f = support::left_out_when_none(field(key, member));
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    f.read = [member](R& r, const nlohmann::json& v) -> std::expected<void, std::string> {
      r.*member = v;
      return {};
    };
  }
  return f;
}

// The reader's optional form takes no list of records, so the list is read
// by itself; none is left out.
Field<FileChangeSet> change_list() {
  auto f = support::left_out_when_none(support::written_field("changes", &FileChangeSet::changes));
  f.read = [](FileChangeSet& r, const nlohmann::json& v) -> std::expected<void, std::string> {
    if (v.is_null()) {
      r.changes.reset();
      return {};
    }
    std::vector<FileChangeEntry> changes;
    if (auto read = support::detail::read_value(v, changes); !read) return read;
    r.changes = std::move(changes);
    return {};
  };
  f.absent = [](FileChangeSet& r) { r.changes.reset(); };
  return f;
}

}  // namespace

// A stored payload may carry members that a later reader added; reading
// passes over them.

const RecordReader<CommandAction>& record_reader(support::Tag<CommandAction>) {
  using R = CommandAction;
  static const RecordReader<R> reader(
      "CommandAction", UnknownKeys::ignore,
      {member_when_present("type", &R::type), member_when_present("command", &R::command),
       flag_when_set("commandTruncated", &R::command_truncated)});
  return reader;
}

const RecordReader<CommandExecution>& record_reader(support::Tag<CommandExecution>) {
  using R = CommandExecution;
  static const RecordReader<R> reader(
      "CommandExecution", UnknownKeys::ignore,
      {field("status", &R::status), member_when_present("command", &R::command),
       flag_when_set("commandTruncated", &R::command_truncated), member_when_present("tool", &R::tool),
       member_when_present("cwd", &R::cwd), flag_when_set("cwdTruncated", &R::cwd_truncated),
       support::left_out_when(support::defaulted_field("commandActions", &R::command_actions, {}),
                              [](const R& r) { return r.command_actions.empty(); }),
       member_when_present("exitCode", &R::exit_code), member_when_present("durationMs", &R::duration_ms),
       member_when_present("input", &R::input), member_when_present("aggregatedOutput", &R::aggregated_output),
       flag_when_set("outputTruncated", &R::output_truncated), member_when_present("outputBytes", &R::output_bytes),
       member_when_present("error", &R::error)});
  return reader;
}

const RecordReader<FileChangeEntry>& record_reader(support::Tag<FileChangeEntry>) {
  using R = FileChangeEntry;
  static const RecordReader<R> reader(
      "FileChangeEntry", UnknownKeys::ignore,
      {field("path", &R::path), flag_when_set("pathTruncated", &R::path_truncated),
       member_when_present("kind", &R::kind), member_when_present("content", &R::content),
       member_when_present("diff", &R::diff), flag_when_set("diffTruncated", &R::diff_truncated),
       member_when_present("diffBytes", &R::diff_bytes), member_when_present("patch", &R::patch),
       member_when_present("oldString", &R::old_string), member_when_present("newString", &R::new_string),
       member_when_present("additions", &R::additions), member_when_present("deletions", &R::deletions),
       member_when_present("movePath", &R::move_path), flag_when_set("movePathTruncated", &R::move_path_truncated)});
  return reader;
}

const RecordReader<FileChangeSet>& record_reader(support::Tag<FileChangeSet>) {
  using R = FileChangeSet;
  static const RecordReader<R> reader(
      "FileChangeSet", UnknownKeys::ignore,
      {field("status", &R::status), member_when_present("tool", &R::tool), member_when_present("path", &R::path),
       member_when_present("file", &R::file), member_when_present("filePath", &R::file_path),
       member_when_present("operation", &R::operation), member_when_present("patch", &R::patch),
       member_when_present("diff", &R::diff), member_when_present("input", &R::input), change_list(),
       flag_when_set("changesTruncated", &R::changes_truncated)});
  return reader;
}

const RecordReader<ToolResultPayload>& record_reader(support::Tag<ToolResultPayload>) {
  using R = ToolResultPayload;
  static const RecordReader<R> reader(
      "ToolResultPayload", UnknownKeys::ignore,
      {field("status", &R::status), field("isError", &R::is_error), member_when_present("toolUseId", &R::tool_use_id),
       member_when_present("content", &R::content), member_when_present("metadata", &R::metadata)});
  return reader;
}

const RecordReader<ToolCallPayload>& record_reader(support::Tag<ToolCallPayload>) {
  using R = ToolCallPayload;
  static const RecordReader<R> reader(
      "ToolCallPayload", UnknownKeys::ignore,
      {field("tool", &R::tool), field("status", &R::status), field("input", &R::input)});
  return reader;
}

const RecordReader<GooseToolPayload>& record_reader(support::Tag<GooseToolPayload>) {
  using R = GooseToolPayload;
  static const RecordReader<R> reader("GooseToolPayload", UnknownKeys::ignore,
                                      {member_when_present("name", &R::name), member_when_present("input", &R::input),
                                       member_when_present("output", &R::output), field("status", &R::status),
                                       member_when_present("isError", &R::is_error)});
  return reader;
}

const support::TaggedReader<ToolPayload>& tagged_reader(support::Tag<ToolPayload>) {
  using support::tagged_variant;
  static const support::TaggedReader<ToolPayload> reader(
      "ToolPayload", "type",
      {tagged_variant<ToolPayload, CommandExecution>("commandExecution"),
       tagged_variant<ToolPayload, FileChangeSet>("fileChange"),
       tagged_variant<ToolPayload, ToolResultPayload>("toolResult"),
       tagged_variant<ToolPayload, ToolCallPayload>("toolCall"),
       tagged_variant<ToolPayload, GooseToolPayload>("tool")});
  return reader;
}

const RecordReader<ToolPayloadItem>& record_reader(support::Tag<ToolPayloadItem>) {
  static const RecordReader<ToolPayloadItem> reader("ToolPayloadItem", UnknownKeys::ignore,
                                                    {field("item", &ToolPayloadItem::item)});
  return reader;
}

const RecordReader<ToolCallUpdate>& record_reader(support::Tag<ToolCallUpdate>) {
  using R = ToolCallUpdate;
  static const RecordReader<R> reader(
      "ToolCallUpdate", UnknownKeys::ignore,
      {member_when_present("name", &R::name), member_when_present("description", &R::description),
       member_when_present("arguments", &R::arguments), member_when_present("output", &R::output),
       field("status", &R::status), member_when_present("error", &R::error)});
  return reader;
}

std::optional<ToolPayload> read_tool_payload(const nlohmann::json& payload) {
  if (auto read = tagged_reader(support::Tag<ToolPayload>{}).read(payload)) return std::move(*read);
  if (auto item = record_reader(support::Tag<ToolPayloadItem>{}).read(payload)) return std::move(item->item);
  return std::nullopt;
}

void copy_change_members(FileChangeEntry& entry, const nlohmann::json* first, const nlohmann::json* second,
                         std::initializer_list<std::string_view> keys) {
  using E = FileChangeEntry;
  static constexpr std::array<std::pair<std::string_view, std::optional<nlohmann::json> E::*>, 7> members{{
      {"content", &E::content},
      {"diff", &E::diff},
      {"patch", &E::patch},
      {"oldString", &E::old_string},
      {"newString", &E::new_string},
      {"additions", &E::additions},
      {"deletions", &E::deletions},
  }};
  for (const auto& [key, member] : members) {
    if (std::ranges::find(keys, key) == keys.end()) continue;
    const nlohmann::json* copied = first != nullptr ? json_member(*first, key) : nullptr;
    if (copied == nullptr && second != nullptr) copied = json_member(*second, key);
    if (copied != nullptr) entry.*member = *copied;
  }
}

std::optional<std::string_view> string_held(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

}  // namespace brindlemoor::agent_output
