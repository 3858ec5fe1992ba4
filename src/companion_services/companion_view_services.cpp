#include "companion_services/companion_view_services.hpp"

#include "companion/views/companion_json.hpp"
#include "companion/views/companion_snapshot.hpp"
#include "companion/views/companion_task_detail.hpp"
#include "companion/views/companion_team_run_view.hpp"
#include "storage/engine/read_transaction.hpp"
#include "threads/store/companion_thread_view.hpp"
#include "threads/store/thread_store.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/recent_task_list.hpp"

#include <vector>

namespace brindlemoor::companion_services {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// The entries of every listed workspace's newest threads, in workspace order;
// none when any workspace's list cannot be read.
std::optional<std::vector<companion::CompanionThreadEntry>> workspace_thread_entries(
    const core::ApplicationState& state, const workspaces::DesktopSnapshot& desktop) {
  std::vector<companion::CompanionThreadEntry> entries;
  for (const auto& workspace : desktop.workspaces) {
    auto threads = threads::list_workspace_threads(*state.database, workspace.id, std::nullopt);
    if (!threads) return std::nullopt;
    if (threads->size() > companion::companion_threads_per_workspace)
      threads->resize(companion::companion_threads_per_workspace);
    for (const auto& thread : *threads)
      entries.push_back({thread.updated_at, nlohmann::json(threads::companion_thread_json(thread, workspace.name))});
  }
  return entries;
}

}  // namespace

CompanionServiceResult companion_snapshot_service(const core::ApplicationState& state) {
  const auto desktop = workspaces::load_desktop_snapshot(state, std::nullopt);
  if (!desktop) return failure("The companion snapshot is unavailable.");
  auto snapshot = companion::companion_snapshot(*desktop);
  // Threads live in their own store, listed for the snapshot's workspaces.
  auto entries = workspace_thread_entries(state, *desktop);
  if (!entries) return failure("Workspace threads are unavailable.");
  snapshot.threads = companion::newest_companion_threads(std::move(*entries));
  return companion::sanitize_companion_json(support::write_record<nlohmann::json>(snapshot));
}

CompanionServiceResult companion_task_detail_service(const core::ApplicationState& state, const std::string& task_id) {
  auto desktop = workspaces::load_desktop_snapshot(state, std::nullopt);
  if (!desktop) return failure("The companion task is unavailable.");
  // A task answered from a text kept at an earlier start shows its runs'
  // output and events only once they are read.
  auto detailed = storage::with_read_transaction(
      *state.database, [&](storage::Connection& connection) -> storage::StorageResult<void> {
        auto tasks = workspaces::with_task_details(connection, desktop->tasks, task_id);
        if (!tasks) return std::unexpected(std::move(tasks.error()));
        desktop->tasks = std::move(*tasks);
        return {};
      });
  if (!detailed) return failure("The companion task is unavailable.");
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
  const auto desktop = workspaces::load_desktop_snapshot(state, std::nullopt);
  if (!desktop) return failure("The companion team run is unavailable.");
  auto view = companion::project_companion_team_run(*desktop, run_id);
  if (!view) return failure("The companion team run was not found.");
  return std::move(*view);
}

}  // namespace brindlemoor::companion_services
