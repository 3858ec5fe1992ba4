#include "routines/routine_launch.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/manifest/agent_manifest.hpp"
#include "capabilities/store/capability_snapshot.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "runs/launch/task_start.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "thread_commands/thread_messages.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/worktree/thread_creation.hpp"

namespace brindlemoor::routines {
namespace {

using capabilities::storage_result_to_message;
using nlohmann::json;

// What a routine's permission mode lets its agent do.
struct RoutinePolicy {
  std::string_view sentence;  // appended to a task's prompt
  std::string_view plugin_approval_mode;
  bool full_access = false;
  bool plugin_flag = false;
};

RoutinePolicy policy_of(std::string_view permission_mode) {
  if (permission_mode == "full-access") {
    return {"This routine was explicitly granted full access by the user.", "all-selected", true, true};
  }
  if (permission_mode == "selected") {
    return {"You may edit files in the isolated worktree and use only the selected plugins according to each "
            "plugin's configured approval policy. Stop for any other external or elevated action.",
            "configured-policy", false, true};
  }
  return {"You may edit files in the isolated worktree. Selected plugins are available, but do not invoke plugin "
          "tools or perform external/elevated actions without user review.",
          "review-required", false, false};
}

// What the run was given: the skills it names (disabled ones too) and the
// connections it may use (connected, enabled and not denied).
struct RoutineCapabilities {
  std::vector<capabilities::Skill> skills;
  std::vector<capabilities::PluginConnection> connections;
};

std::expected<RoutineCapabilities, std::string> select_capabilities(storage::DatabaseHandle& database,
                                                                    const capabilities::Routine& routine) {
  auto skills = storage_result_to_message(capabilities::list_skills(database));
  if (!skills) return std::unexpected(std::move(skills.error()));
  auto connections = storage_result_to_message(capabilities::list_plugin_connections(database));
  if (!connections) return std::unexpected(std::move(connections.error()));
  const auto named = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::ranges::find(ids, id) != ids.end();
  };
  RoutineCapabilities selected;
  for (auto& skill : *skills) {
    if (named(routine.skill_ids, skill.id)) selected.skills.push_back(std::move(skill));
  }
  for (auto& connection : *connections) {
    if (named(routine.plugin_ids, connection.id) && connection.connected && connection.enabled &&
        connection.tool_policy != "deny") {
      selected.connections.push_back(std::move(connection));
    }
  }
  return selected;
}

json launch_snapshot(const capabilities::Routine& routine, const RoutineCapabilities& selected,
                     const RoutinePolicy& policy) {
  json skills = json::array();
  for (const auto& skill : selected.skills) {
    skills.push_back({{"id", skill.id}, {"version", skill.version}, {"digest", skill.content_digest}});
  }
  json plugins = json::array();
  for (const auto& c : selected.connections) {
    plugins.push_back({{"id", c.id},
                       {"pluginId", c.plugin_id},
                       {"name", c.name},
                       {"transport", c.transport},
                       {"toolPolicy", c.tool_policy},
                       {"updatedAt", c.updated_at}});
  }
  return {{"routine", json::parse(capabilities::routine_to_json(routine).dump(-1, ' ', false, json::error_handler_t::replace))},
          {"skills", std::move(skills)},
          {"plugins", std::move(plugins)},
          {"pluginApprovalMode", policy.plugin_approval_mode}};
}

std::vector<std::string> connection_ids(const RoutineCapabilities& selected) {
  std::vector<std::string> ids;
  for (const auto& connection : selected.connections) ids.push_back(connection.id);
  return ids;
}

workspaces::AgentPermissionMode permission_of(const RoutinePolicy& policy) {
  return policy.full_access ? workspaces::AgentPermissionMode::yolo : workspaces::AgentPermissionMode::standard;
}

std::expected<std::string, std::string> start_task(const core::ApplicationState& state,
                                                   const capabilities::Routine& routine, agents::AgentKind kind,
                                                   const RoutineCapabilities& selected, const RoutinePolicy& policy) {
  runs::CreateTaskRequest request;
  request.workspace_id = routine.workspace_id;
  request.prompt = routine.prompt + "\n\n[Brindlemoor routine policy: " + std::string(policy.sentence) + "]";
  request.agents = {kind};
  request.configurations = {{.agent = kind, .effort = routine.effort, .model = routine.model, .provider_id = {}}};
  request.permission_mode = permission_of(policy);
  request.skill_ids = routine.skill_ids;
  request.plugin_ids = connection_ids(selected);
  auto started = runs::start_agent_task(state, request, policy.plugin_flag);
  if (!started) return std::unexpected(std::string(routine_agent_not_launched));
  return std::move(started->task_id);
}

std::expected<std::string, std::string> start_thread(const core::ApplicationState& state,
                                                     thread_runtime::ThreadServices& services,
                                                     const capabilities::Routine& routine, agents::AgentKind kind,
                                                     const RoutineCapabilities& selected,
                                                     const RoutinePolicy& policy) {
  auto workspace = threads::load_thread_workspace(state, routine.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error().message));
  const auto tab = std::ranges::find_if(workspace->tabs, [](const workspaces::WorkspaceTab& candidate) {
    return std::holds_alternative<workspaces::TerminalTab>(candidate.value);
  });
  if (tab == workspace->tabs.end()) return std::unexpected(std::string(thread_routine_needs_terminal));

  threads::CreateWorkspaceThreadRequest request;
  request.agent = kind;
  request.effort = routine.effort;
  request.folder_id = routine.thread_folder_id;
  request.model = routine.model;
  request.permission_mode = permission_of(policy);
  request.plugin_ids = connection_ids(selected);
  request.skill_ids = routine.skill_ids;
  request.tab_id = tab->id();
  request.title = routine.name;
  request.workspace_id = routine.workspace_id;
  auto created = threads::create_workspace_thread(state, request);
  if (!created) return std::unexpected(std::move(created.error().message));

  const thread_commands::SendWorkspaceThreadMessageRequest message{.message = routine.prompt,
                                                                   .thread_id = created->thread.id};
  if (auto sent = thread_commands::send_workspace_thread_message(state, services, message, {}, json::object());
      !sent) {
    return std::unexpected(std::move(sent.error().message));
  }
  return created->thread.id;
}

// Records the failed launch on its run and counts it on the routine.
void record_launch_failure(storage::DatabaseHandle& database, const capabilities::Routine& routine,
                           const std::string& run_id, const std::string& message) {
  static_cast<void>(capabilities::update_routine_run_task(database, run_id, "failed", std::nullopt, message));
  capabilities::Routine counted = routine;
  counted.consecutive_failures += 1;
  if (counted.consecutive_failures >= routine_failure_limit) {
    counted.enabled = false;
    counted.next_fire_at.reset();
  }
  counted.updated_at = support::now_rfc3339_offset();
  static_cast<void>(capabilities::store_routine(database, counted));
}

}  // namespace

std::expected<RoutineLaunchOutcome, std::string> launch_routine(const core::ApplicationState& state,
                                                                thread_runtime::ThreadServices& services,
                                                                const capabilities::Routine& routine,
                                                                std::string_view trigger_reason) {
  auto& database = *state.database;
  auto runs = storage_result_to_message(capabilities::list_routine_runs(database, routine.id));
  if (!runs) return std::unexpected(std::move(runs.error()));
  if (std::ranges::any_of(*runs, [](const auto& run) { return capabilities::is_routine_run_in_flight(run.status); })) {
    return routine.overlap_policy == "queue-one" ? RoutineLaunchOutcome::queued : RoutineLaunchOutcome::skipped;
  }
  const auto kind = agents::visit_agent_kind_variant(routine.agent);
  if (!kind) return std::unexpected(std::string(routine_agent_unsupported));

  const std::string launched_at = support::now_rfc3339_offset();
  const std::string run_id = support::new_uuid_text();
  auto selected = select_capabilities(database, routine);
  if (!selected) return std::unexpected(std::move(selected.error()));
  const RoutinePolicy policy = policy_of(routine.permission_mode);

  capabilities::RoutineRun run;
  run.id = run_id;
  run.routine_id = routine.id;
  run.scheduled_at = routine.next_fire_at.value_or(launched_at);
  run.started_at = launched_at;
  run.status = "starting";
  run.trigger_reason = std::string(trigger_reason);
  run.snapshot = launch_snapshot(routine, *selected, policy);
  run.created_at = launched_at;
  auto inserted = storage_result_to_message(capabilities::insert_routine_run(database, run));
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (!*inserted) return RoutineLaunchOutcome::skipped;

  const bool thread_routine = routine.execution_mode == "thread";
  auto started = thread_routine ? start_thread(state, services, routine, *kind, *selected, policy)
                                : start_task(state, routine, *kind, *selected, policy);
  if (!started) {
    record_launch_failure(database, routine, run_id, started.error());
    return std::unexpected(std::move(started.error()));
  }
  auto running = thread_routine
                     ? capabilities::update_routine_run_thread(database, run_id, "running", *started, std::nullopt)
                     : capabilities::update_routine_run_task(database, run_id, "running", *started, std::nullopt);
  if (auto updated = storage_result_to_message(std::move(running)); !updated) {
    return std::unexpected(std::move(updated.error()));
  }
  return RoutineLaunchOutcome::launched;
}

std::expected<void, std::string> run_routine_now(const core::ApplicationState& state,
                                                 thread_runtime::ThreadServices& services,
                                                 const ipc::IdRequest& request) {
  auto routines = storage_result_to_message(capabilities::list_routines(*state.database));
  if (!routines) return std::unexpected(std::move(routines.error()));
  const auto routine = capabilities::find_routine_by_id(std::move(*routines), request.id);
  if (!routine) return std::unexpected(std::string(routine_gone));
  auto outcome = launch_routine(state, services, *routine, "manual");
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  switch (*outcome) {
    case RoutineLaunchOutcome::launched:
      return {};
    case RoutineLaunchOutcome::queued:
      return std::unexpected(std::string(active_run_queued));
    case RoutineLaunchOutcome::skipped:
      break;
  }
  return std::unexpected(std::string(active_run_skipped));
}

}  // namespace brindlemoor::routines
