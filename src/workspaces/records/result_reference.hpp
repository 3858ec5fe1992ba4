#pragma once
// What a result tab shows: a task, a workspace thread, a team run, or a
// routine (possibly one of its runs). Only ids are carried; nothing is looked up.

#include <optional>
#include <string>
#include <variant>

#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

using support::RecordReader;
using support::Tag;
using support::TaggedReader;

struct TaskResultReference {
  std::string task_id;
  bool operator==(const TaskResultReference&) const = default;
};
const RecordReader<TaskResultReference>& record_reader(Tag<TaskResultReference>);

struct ThreadResultReference {
  std::string thread_id;
  bool operator==(const ThreadResultReference&) const = default;
};
const RecordReader<ThreadResultReference>& record_reader(Tag<ThreadResultReference>);

// A team run.
struct SwarmResultReference {
  std::string team_run_id;
  bool operator==(const SwarmResultReference&) const = default;
};
const RecordReader<SwarmResultReference>& record_reader(Tag<SwarmResultReference>);

// No run id: the routine as a whole.
struct RoutineResultReference {
  std::string routine_id;
  std::optional<std::string> routine_run_id;
  bool operator==(const RoutineResultReference&) const = default;
};
const RecordReader<RoutineResultReference>& record_reader(Tag<RoutineResultReference>);

// Tagged by `kind`: "task", "thread", "swarm", "routine".
struct WorkspaceResultReference {
  std::variant<TaskResultReference, ThreadResultReference, SwarmResultReference, RoutineResultReference> value;
  bool operator==(const WorkspaceResultReference&) const = default;
};
const TaggedReader<WorkspaceResultReference>& tagged_reader(Tag<WorkspaceResultReference>);

std::expected<WorkspaceResultReference, std::string> decode_workspace_result_reference(const nlohmann::json& value);

// `kind` first in a nlohmann::ordered_json, every key sorted in a
// nlohmann::json; a routine run id that is none is left out.
template <class Json>
Json write_workspace_result_reference(const WorkspaceResultReference& reference);

}  // namespace brindlemoor::workspaces
