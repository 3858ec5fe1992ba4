#include "routines/routine_save.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "agents/manifest/agent_manifest.hpp"
#include "capabilities/routines/routine_schedule.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "routines/request_records.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_folders.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::routines {
namespace {

using capabilities::storage_result_to_message;

constexpr std::size_t max_routine_name_bytes = 100;
constexpr std::size_t max_routine_prompt_bytes = 18000;
constexpr std::size_t min_trimmed_prompt_bytes = 3;
constexpr std::size_t max_workspace_id_bytes = 500;
constexpr std::size_t max_routine_capability_ids = 64;
constexpr std::string_view no_commits = "No commits";

std::unexpected<std::string> refused(std::string_view message) { return std::unexpected(std::string(message)); }

bool text_fits(std::string_view text, std::size_t max_bytes, std::size_t min_trimmed_bytes) {
  return text.size() <= max_bytes && support::trim_white_space(text).size() >= min_trimmed_bytes &&
         text.find('\0') == std::string_view::npos;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::ranges::find(allowed, value) != allowed.end();
}

bool valid_id_list(const std::vector<std::string>& ids) {
  if (ids.size() > max_routine_capability_ids) return false;
  const std::set<std::string_view> distinct(ids.begin(), ids.end());
  return distinct.size() == ids.size() &&
         std::ranges::all_of(ids, [](const std::string& id) { return support::parse_uuid(id).has_value(); });
}

bool fields_are_valid(const SaveRoutineRequest& request) {
  if (request.id && !support::parse_uuid(*request.id)) return false;
  if (!text_fits(request.name, max_routine_name_bytes, 1) ||
      !text_fits(request.prompt, max_routine_prompt_bytes, min_trimmed_prompt_bytes) ||
      !text_fits(request.workspace_id, max_workspace_id_bytes, 1)) {
    return false;
  }
  return one_of(request.permission_mode, {"review", "selected", "full-access"}) &&
         one_of(request.execution_mode, {"terminal", "thread"}) &&
         one_of(request.overlap_policy, {"skip", "queue-one"}) &&
         one_of(request.catchup_policy, {"coalesce", "skip"}) && valid_id_list(request.skill_ids) &&
         valid_id_list(request.plugin_ids);
}

std::expected<void, std::string> check_thread_folder(storage::DatabaseHandle& database,
                                                     const SaveRoutineRequest& request) {
  if (!request.thread_folder_id) return {};
  auto folders = storage_result_to_message(threads::list_workspace_thread_folders(database, request.workspace_id));
  if (!folders) return std::unexpected(std::move(folders.error()));
  if (std::ranges::find(*folders, *request.thread_folder_id, &threads::ThreadFolder::id) == folders->end()) {
    return refused(folder_outside_workspace);
  }
  return {};
}

std::expected<void, std::string> check_capabilities_exist(storage::DatabaseHandle& database,
                                                          const SaveRoutineRequest& request) {
  auto skills = storage_result_to_message(capabilities::list_skills(database));
  if (!skills) return std::unexpected(std::move(skills.error()));
  auto connections = storage_result_to_message(capabilities::list_plugin_connections(database));
  if (!connections) return std::unexpected(std::move(connections.error()));
  const auto stored = [](const auto& records, const std::string& id) {
    return std::ranges::any_of(records, [&](const auto& record) { return record.id == id; });
  };
  if (!std::ranges::all_of(request.skill_ids, [&](const auto& id) { return stored(*skills, id); }) ||
      !std::ranges::all_of(request.plugin_ids, [&](const auto& id) { return stored(*connections, id); })) {
    return refused(unknown_capability);
  }
  return {};
}

std::expected<void, std::string> check_workspace(storage::DatabaseHandle& database, const std::string& workspace_id) {
  auto workspace = workspaces::load_workspace_record(database, workspace_id);
  if (!workspace) return refused(workspace_unreadable);
  if (!*workspace) return refused(workspace_gone);
  if (!(*workspace)->is_git_repository || (*workspace)->head_commit == no_commits) {
    return refused(workspace_without_commit);
  }
  return {};
}

std::expected<void, std::string> check_launch_size(storage::DatabaseHandle& database,
                                                   const SaveRoutineRequest& request) {
  auto skills = storage_result_to_message(capabilities::list_skills(database));
  if (!skills) return std::unexpected(std::move(skills.error()));
  const auto size =
      capabilities::sum_selected_skill_sizes(std::move(*skills), request.skill_ids) + request.prompt.size();
  if (size > max_routine_launch_bytes) return refused(launch_too_large);
  return {};
}

std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  if (!text || support::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

std::expected<void, std::string> save_routine(core::ApplicationState& state, const SaveRoutineRequest& request) {
  auto& database = *state.database;
  const bool thread_routine = request.execution_mode == "thread";
  if (thread_routine && !agents::agent_adapter_capabilities(request.agent).thread) {
    return refused(agent_without_threads);
  }
  if (request.thread_folder_id && !thread_routine) return refused(folder_needs_thread_routine);
  if (auto folder = check_thread_folder(database, request); !folder) return folder;
  if (!fields_are_valid(request)) return refused(routine_invalid);
  if (auto known = check_capabilities_exist(database, request); !known) return known;
  if (auto workspace = check_workspace(database, request.workspace_id); !workspace) return workspace;
  if (auto size = check_launch_size(database, request); !size) return size;
  std::optional<std::string> next_fire_at;
  if (request.enabled) {
    // An interval does not need its zone, but the routine keeps and shows it.
    // Checked here and not where fire times are computed, so that an interval
    // routine stored before with a zone of its own keeps firing.
    if (request.schedule_kind == "interval" && !capabilities::is_known_time_zone(request.timezone)) {
      return refused(capabilities::unknown_time_zone);
    }
    auto next = capabilities::compute_next_routine_fire_time(request.schedule_kind, request.schedule_value,
                                                             request.timezone, std::chrono::system_clock::now());
    if (!next) return std::unexpected(std::move(next.error()));
    next_fire_at = std::move(*next);
  }

  const std::string now = support::now_rfc3339_offset();
  const std::string id = request.id.value_or(support::new_uuid_text());
  auto routines = storage_result_to_message(capabilities::list_routines(database));
  if (!routines) return std::unexpected(std::move(routines.error()));
  const auto existing = capabilities::find_routine_by_id(std::move(*routines), id);

  capabilities::Routine routine;
  static_cast<capabilities::RoutineSettings&>(routine) = request;
  routine.name = std::string(support::trim_white_space(request.name));
  routine.prompt = std::string(support::trim_white_space(request.prompt));
  routine.model = unless_blank(request.model);
  routine.effort = unless_blank(request.effort);
  routine.id = id;
  routine.agent = std::string(agents::agent_kind_id(request.agent));
  routine.next_fire_at = std::move(next_fire_at);
  routine.last_fire_at = existing ? existing->last_fire_at : std::nullopt;
  routine.consecutive_failures = existing ? existing->consecutive_failures : 0;
  routine.created_at = existing ? existing->created_at : now;
  routine.updated_at = now;
  return storage_result_to_message(capabilities::store_routine(database, routine));
}

std::expected<void, std::string> remove_routine(core::ApplicationState& state, const ipc::IdRequest& request) {
  if (!support::parse_uuid(request.id)) return refused(routine_id_invalid);
  return storage_result_to_message(capabilities::delete_routine(*state.database, request.id));
}

}  // namespace brindlemoor::routines
