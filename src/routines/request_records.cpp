#include "routines/request_records.hpp"

namespace brindlemoor::routines {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<SaveRoutineRequest>& record_reader(Tag<SaveRoutineRequest>) {
  using R = SaveRoutineRequest;
  static const RecordReader<R> reader(
      "SaveRoutineRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("prompt", &R::prompt),
       field("workspaceId", &R::workspace_id), field("agent", &R::agent), field("model", &R::model),
       field("effort", &R::effort), field("executionMode", &R::execution_mode),
       field("threadFolderId", &R::thread_folder_id), field("scheduleKind", &R::schedule_kind),
       field("scheduleValue", &R::schedule_value), field("timezone", &R::timezone),
       field("permissionMode", &R::permission_mode), field("overlapPolicy", &R::overlap_policy),
       field("catchupPolicy", &R::catchup_policy), field("enabled", &R::enabled), field("skillIds", &R::skill_ids),
       field("pluginIds", &R::plugin_ids)});
  return reader;
}

}  // namespace brindlemoor::routines
