#include "companion_services/companion_view_services.hpp"

#include "companion/companion_fields.hpp"
#include "companion/companion_json.hpp"
#include "companion/companion_snapshot.hpp"
#include "companion/companion_task_detail.hpp"
#include "companion/companion_team_run_view.hpp"
#include "threads/companion_thread_view.hpp"
#include "threads/thread_store.hpp"
#include "workspaces/desktop_snapshot_json.hpp"

#include <vector>

namespace brindlemoor::companion_services {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// The entries of every listed workspace's newest threads, in workspace order;
// none when the snapshot or any workspace's list cannot be read.
std::optional<std::vector<nlohmann::json>> workspace_thread_entries(const core::ApplicationState& state) {
  auto desktop = workspaces::load_desktop_state_snapshot_json(state);
  if (!desktop) return std::nullopt;
  std::vector<nlohmann::json> entries;
  for (const auto& workspace : companion::json_array_items(*desktop, "workspaces")) {
    const auto id = companion::json_string_field(workspace, "id");
    if (!id) continue;
    const auto name =
        companion::json_string_field(workspace, "name").value_or(std::string(companion::removed_workspace_text));
    auto threads = threads::list_workspace_threads(*state.database, *id, std::nullopt);
    if (!threads) return std::nullopt;
    if (threads->size() > companion::companion_threads_per_workspace)
      threads->resize(companion::companion_threads_per_workspace);
    for (const auto& thread : *threads) entries.emplace_back(threads::companion_thread_json(thread, name));
  }
  return entries;
}

}  // namespace

CompanionServiceResult companion_snapshot_service(const core::ApplicationState& state) {
  auto desktop = workspaces::load_desktop_state_snapshot_json(state);
  if (!desktop) return failure("The companion snapshot is unavailable.");
  auto snapshot = companion::sanitize_companion_json(companion::build_companion_snapshot(*desktop));
  // Threads live in their own store: the desktop is read once more for the
  // workspaces whose threads are listed.
  auto entries = workspace_thread_entries(state);
  if (!entries) return failure("Workspace threads are unavailable.");
  snapshot["threads"] = companion::newest_companion_threads(std::move(*entries));
  return snapshot;
}

CompanionServiceResult companion_task_detail_service(const core::ApplicationState& state, const std::string& task_id) {
  auto desktop = workspaces::load_desktop_state_snapshot_json(state);
  if (!desktop) return failure("The companion task is unavailable.");
  auto detail = companion::project_companion_task(*desktop, task_id);
  if (!detail) return failure("The companion task was not found.");
  return std::move(*detail);
}

CompanionServiceResult companion_thread_view_service(const core::ApplicationState& state,
                                                     const std::string& thread_id) {
  auto view = threads::companion_thread_detail(state, thread_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return nlohmann::json(*view);
}

CompanionServiceResult companion_team_run_view_service(const core::ApplicationState& state, const std::string& run_id) {
  auto desktop = workspaces::load_desktop_state_snapshot_json(state);
  if (!desktop) return failure("The companion team run is unavailable.");
  auto view = companion::project_companion_team_run(*desktop, run_id);
  if (!view) return failure("The companion team run was not found.");
  return std::move(*view);
}

}  // namespace brindlemoor::companion_services
