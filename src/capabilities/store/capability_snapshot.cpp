#include "capabilities/store/capability_snapshot.hpp"

#include "capabilities/plugins/connection_health.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "storage/engine/storage_error.hpp"
#include "support/json/json_text.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::capabilities {
namespace {

using ordered = nlohmann::ordered_json;
using support::text_or_null;

ordered to_json(const PluginConnection& c) {
  return {{"id", c.id},
          {"pluginId", c.plugin_id},
          {"name", c.name},
          {"description", c.description},
          {"transport", c.transport},
          {"configuration", c.configuration},
          {"connected", c.connected},
          {"enabled", c.enabled},
          {"health", c.health},
          {"toolPolicy", c.tool_policy},
          {"createdAt", c.created_at},
          {"updatedAt", c.updated_at}};
}

ordered to_json(const Skill& s) {
  return {{"id", s.id},
          {"slug", s.slug},
          {"name", s.name},
          {"description", s.description},
          {"sourceKind", s.source_kind},
          {"sourcePath", text_or_null<ordered>(s.source_path)},
          {"version", s.version},
          {"contentDigest", s.content_digest},
          {"skillMarkdown", s.skill_markdown},
          {"enabled", s.enabled},
          {"assignmentCount", s.assignment_count},
          {"createdAt", s.created_at},
          {"updatedAt", s.updated_at}};
}

ordered to_json(const CapabilityBinding& b) {
  return {{"id", b.id},
          {"capabilityKind", b.capability_kind},
          {"capabilityId", b.capability_id},
          {"targetKind", b.target_kind},
          {"targetId", b.target_id},
          {"mode", b.mode},
          {"enabled", b.enabled},
          {"createdAt", b.created_at}};
}

ordered to_json(const CapabilitySelection& s) {
  return {{"targetKind", s.target_kind}, {"targetId", s.target_id}, {"updatedAt", s.updated_at}};
}

ordered to_json(const Routine& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"prompt", r.prompt},
          {"workspaceId", r.workspace_id},
          {"agent", r.agent},
          {"model", text_or_null<ordered>(r.model)},
          {"effort", text_or_null<ordered>(r.effort)},
          {"executionMode", r.execution_mode},
          {"threadFolderId", text_or_null<ordered>(r.thread_folder_id)},
          {"scheduleKind", r.schedule_kind},
          {"scheduleValue", r.schedule_value},
          {"timezone", r.timezone},
          {"permissionMode", r.permission_mode},
          {"overlapPolicy", r.overlap_policy},
          {"catchupPolicy", r.catchup_policy},
          {"enabled", r.enabled},
          {"nextFireAt", text_or_null<ordered>(r.next_fire_at)},
          {"lastFireAt", text_or_null<ordered>(r.last_fire_at)},
          {"consecutiveFailures", r.consecutive_failures},
          {"skillIds", r.skill_ids},
          {"pluginIds", r.plugin_ids},
          {"createdAt", r.created_at},
          {"updatedAt", r.updated_at}};
}

ordered to_json(const RoutineRun& r) {
  return {{"id", r.id},
          {"routineId", r.routine_id},
          {"scheduledAt", r.scheduled_at},
          {"startedAt", text_or_null<ordered>(r.started_at)},
          {"finishedAt", text_or_null<ordered>(r.finished_at)},
          {"status", r.status},
          {"triggerReason", r.trigger_reason},
          {"taskId", text_or_null<ordered>(r.task_id)},
          {"terminalId", text_or_null<ordered>(r.terminal_id)},
          {"threadId", text_or_null<ordered>(r.thread_id)},
          {"error", text_or_null<ordered>(r.error)},
          {"snapshot", r.snapshot},
          {"createdAt", r.created_at}};
}

template <class Record>
ordered array_of(const std::vector<Record>& records) {
  ordered array = ordered::array();
  for (const auto& record : records) array.push_back(to_json(record));
  return array;
}

template <class T>
std::unexpected<std::string> message_of(const storage::StorageResult<T>& failed) {
  return std::unexpected(std::string(storage::format_storage_error(failed.error())));
}

}  // namespace

nlohmann::ordered_json routine_to_json(const Routine& routine) { return to_json(routine); }

std::expected<CapabilitySnapshot, std::string> load_capability_snapshot(storage::DatabaseHandle& database,
                                                                        const agents::PluginConnectionChecks& checks) {
  CapabilitySnapshot snapshot;
  auto plugins = list_plugin_connections(database);
  if (!plugins) return message_of(plugins);
  apply_reported_health(*plugins, checks);
  snapshot.plugins = std::move(*plugins);
  auto skills = list_skills(database);
  if (!skills) return message_of(skills);
  snapshot.skills = std::move(*skills);
  auto bindings = list_capability_bindings(database);
  if (!bindings) return message_of(bindings);
  snapshot.bindings = std::move(*bindings);
  auto selections = list_capability_selections(database);
  if (!selections) return message_of(selections);
  snapshot.selections = std::move(*selections);
  auto routines = list_routines(database);
  if (!routines) return message_of(routines);
  snapshot.routines = std::move(*routines);
  auto runs = list_routine_runs(database, std::nullopt);
  if (!runs) return message_of(runs);
  snapshot.routine_runs = std::move(*runs);
  snapshot.background_runner_enabled = read_background_runner_flag(database);
  return snapshot;
}

std::string serialize_capability_snapshot(const CapabilitySnapshot& snapshot) {
  const ordered document = {{"plugins", array_of(snapshot.plugins)},
                            {"skills", array_of(snapshot.skills)},
                            {"bindings", array_of(snapshot.bindings)},
                            {"selections", array_of(snapshot.selections)},
                            {"routines", array_of(snapshot.routines)},
                            {"routineRuns", array_of(snapshot.routine_runs)},
                            {"backgroundRunnerEnabled", snapshot.background_runner_enabled}};
  return document.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

}  // namespace brindlemoor::capabilities
