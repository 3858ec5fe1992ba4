#include "routines/request_records.hpp"

namespace brindlemoor::routines {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

namespace {

// A field of the settings the request shares with a stored routine.
template <class T>
support::Field<SaveRoutineRequest> setting(std::string_view key, T capabilities::RoutineSettings::*member) {
  return field<SaveRoutineRequest, T>(key, member);
}

}  // namespace

const RecordReader<SaveRoutineRequest>& record_reader(Tag<SaveRoutineRequest>) {
  using R = SaveRoutineRequest;
  using S = capabilities::RoutineSettings;
  static const RecordReader<R> reader(
      "SaveRoutineRequest", UnknownKeys::refuse,
      {field("id", &R::id), setting("name", &S::name), setting("prompt", &S::prompt),
       setting("workspaceId", &S::workspace_id), field("agent", &R::agent), setting("model", &S::model),
       setting("effort", &S::effort), setting("executionMode", &S::execution_mode),
       setting("threadFolderId", &S::thread_folder_id), setting("scheduleKind", &S::schedule_kind),
       setting("scheduleValue", &S::schedule_value), setting("timezone", &S::timezone),
       setting("permissionMode", &S::permission_mode), setting("overlapPolicy", &S::overlap_policy),
       setting("catchupPolicy", &S::catchup_policy), setting("enabled", &S::enabled),
       setting("skillIds", &S::skill_ids), setting("pluginIds", &S::plugin_ids)});
  return reader;
}

}  // namespace brindlemoor::routines
