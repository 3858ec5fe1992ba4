#include "workspaces/records/result_reference.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::tagged_variant;
using support::UnknownKeys;

// A key of another kind is refused, so that a reference never silently
// points at nothing.
const RecordReader<TaskResultReference>& record_reader(Tag<TaskResultReference>) {
  using R = TaskResultReference;
  static const RecordReader<R> reader("WorkspaceResultReference::Task", UnknownKeys::refuse,
                                      {field("taskId", &R::task_id)});
  return reader;
}

const RecordReader<ThreadResultReference>& record_reader(Tag<ThreadResultReference>) {
  using R = ThreadResultReference;
  static const RecordReader<R> reader("WorkspaceResultReference::Thread", UnknownKeys::refuse,
                                      {field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<SwarmResultReference>& record_reader(Tag<SwarmResultReference>) {
  using R = SwarmResultReference;
  static const RecordReader<R> reader("WorkspaceResultReference::Swarm", UnknownKeys::refuse,
                                      {field("teamRunId", &R::team_run_id)});
  return reader;
}

const RecordReader<RoutineResultReference>& record_reader(Tag<RoutineResultReference>) {
  using R = RoutineResultReference;
  static const RecordReader<R> reader("WorkspaceResultReference::Routine", UnknownKeys::refuse,
                                      {field("routineId", &R::routine_id),
                                       support::left_out_when_none(field("routineRunId", &R::routine_run_id))});
  return reader;
}

const TaggedReader<WorkspaceResultReference>& tagged_reader(Tag<WorkspaceResultReference>) {
  using E = WorkspaceResultReference;
  static const TaggedReader<E> reader(
      "WorkspaceResultReference", "kind",
      {tagged_variant<E, TaskResultReference>("task"), tagged_variant<E, ThreadResultReference>("thread"),
       tagged_variant<E, SwarmResultReference>("swarm"), tagged_variant<E, RoutineResultReference>("routine")});
  return reader;
}

std::expected<WorkspaceResultReference, std::string> decode_workspace_result_reference(const json& value) {
  auto reference = tagged_reader(Tag<WorkspaceResultReference>{}).read(value);
  if (!reference) return std::unexpected(std::move(reference.error().text));
  return std::move(*reference);
}

template <class Json>
Json write_workspace_result_reference(const WorkspaceResultReference& reference) {
  return support::write_record<Json>(reference);
}

template json write_workspace_result_reference<json>(const WorkspaceResultReference&);
template nlohmann::ordered_json write_workspace_result_reference<nlohmann::ordered_json>(
    const WorkspaceResultReference&);

}  // namespace brindlemoor::workspaces
