#include "repo_index/index_registry.hpp"

#include "files/workspace/workspace_paths.hpp"
#include "repo_index/index_scan.hpp"
#include "repo_index/index_storage.hpp"
#include "repo_index/index_workspace.hpp"
#include "storage/engine/query_value.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace brindlemoor::repo_index {
namespace {

using nlohmann::ordered_json;
using Status = RepositoryIndexStatus;

constexpr std::uint16_t default_page_size = 32;
constexpr std::uint16_t max_page_size = 64;

IndexAnswer<RepositoryIndexRegistry*> registry_of(const core::ApplicationState& state) {
  if (!state.repository_indexes) return index_failure("repository index service is unavailable");
  return state.repository_indexes.get();
}

IndexAnswer<std::shared_ptr<RepositoryIndexState>> find_running_repository_index(const core::ApplicationState& state,
                                                                                 std::string_view workspace_id) {
  auto registry = registry_of(state);
  if (!registry) return std::unexpected(std::move(registry.error()));
  std::lock_guard lock((*registry)->mutex);
  auto found = (*registry)->indexes.find(std::string(workspace_id));
  if (found == (*registry)->indexes.end()) return index_failure("repository index is not running");
  return found->second;
}

ordered_json start_result(std::string_view workspace_id, Status status) {
  return {{"workspaceId", workspace_id}, {"status", repository_index_status_word(status)}};
}

bool is_finished(Status status) {
  return status == Status::stopped || status == Status::cancelled || status == Status::error;
}

// Ends and drops every finished index; the caller holds the registry lock.
void prune_finished(RepositoryIndexRegistry& registry) {
  for (auto it = registry.indexes.begin(); it != registry.indexes.end();) {
    if (!is_finished(it->second->status())) {
      ++it;
      continue;
    }
    stop_repository_index_scan(*it->second);
    it = registry.indexes.erase(it);
  }
}

IndexAnswer<std::shared_ptr<RepositoryIndexState>> launch(const core::ApplicationState& state,
                                                          std::string_view workspace_id,
                                                          std::filesystem::path root) {
  auto index = std::make_shared<RepositoryIndexState>(std::string(workspace_id), std::move(root));
  try {
    // Thread names hold at most 15 bytes: the workspace id's start shows.
    index->set_worker(support::OwnedThread(fmt::format("brindlemoor-index-{}", workspace_id),
                                           [&scanned = *index, database = state.database](std::stop_token stop) {
                                             run_repository_index_scan(std::move(stop), scanned, database);
                                           }));
  } catch (const std::system_error&) {
    return index_failure("repository index worker could not start");
  }
  return index;
}

struct StoredCounts {
  std::int64_t files = 0;
  std::int64_t symbols = 0;
  std::int64_t imports = 0;
};

IndexAnswer<StoredCounts> count_stored_rows(const core::ApplicationState& state, std::string_view workspace_id) {
  if (!check_index_workspace_id(workspace_id)) return index_failure(storage_failed_text);
  auto db = storage::lock_database(*state.database);
  if (!db) return index_failure(storage_failed_text);
  auto& c = db->connection();
  auto files = storage::query_int64(c, "SELECT COUNT(*) FROM workspace_index_files WHERE workspace_id = ?",
                                    workspace_id);
  auto symbols = storage::query_int64(c, "SELECT COUNT(*) FROM workspace_index_symbols WHERE workspace_id = ?",
                                      workspace_id);
  auto imports = storage::query_int64(c, "SELECT COUNT(*) FROM workspace_index_imports WHERE workspace_id = ?",
                                      workspace_id);
  if (!files || !symbols || !imports) return index_failure(storage_failed_text);
  return StoredCounts{*files, *symbols, *imports};
}

IndexAnswer<void> enqueue_repository_index_invalidation(const core::ApplicationState& state,
                                                        std::string_view workspace_id, WakeMessage message) {
  auto index = find_running_repository_index(state, workspace_id);
  if (!index) return std::unexpected(std::move(index.error()));
  auto& target = **index;
  // Only a rescan supersedes work in flight: its walk reads every file again.
  // A path in flight stays as it is when another path comes, or it would be
  // dropped with nothing left to index it again. Asking for a rescan is no
  // reason to ask for one: the flag stays as it is.
  if (!message) ++target.generation;
  // Counted before the send, so that the thread's decrement never comes first.
  ++target.pending_paths;
  switch (target.sender->try_push(std::move(message))) {
    case WakeChannel::Offer::placed: return {};
    case WakeChannel::Offer::full:
      take_pending_path(target);
      target.rescan_pending = true;
      target.rescan_required = true;
      return index_failure("repository index invalidation queue is full");
    case WakeChannel::Offer::closed: take_pending_path(target); return index_failure("repository index worker stopped");
  }
  return {};
}

}  // namespace

IndexAnswer<ordered_json> start_repository_index(const core::ApplicationState& state, std::string_view workspace_id) {
  auto workspace = load_indexed_workspace(state, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  auto root = files::resolve_workspace_root(workspace->path);
  if (!root) return index_failure("workspace path is unavailable");
  auto registry = registry_of(state);
  if (!registry) return std::unexpected(std::move(registry.error()));

  std::lock_guard lock((*registry)->mutex);
  auto& indexes = (*registry)->indexes;
  if (auto found = indexes.find(std::string(workspace_id)); found != indexes.end()) {
    return start_result(workspace_id, found->second->status());
  }
  prune_finished(**registry);
  if (indexes.size() >= max_running_indexes) return index_failure("repository index workspace limit reached");
  auto index = launch(state, workspace_id, root->path());
  if (!index) return std::unexpected(std::move(index.error()));
  indexes.emplace(std::string(workspace_id), std::move(*index));
  return start_result(workspace_id, Status::starting);
}

IndexAnswer<ordered_json> poll_repository_index(const core::ApplicationState& state, std::string_view workspace_id,
                                                std::optional<std::uint16_t> page_size) {
  if (auto workspace = load_indexed_workspace(state, workspace_id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  auto index = find_running_repository_index(state, workspace_id);
  if (!index) return std::unexpected(std::move(index.error()));
  const std::size_t page =
      std::clamp<std::uint16_t>(page_size.value_or(default_page_size), 1, max_page_size);
  // The status is read before the events are taken, so that a "ready" answer
  // carries every event the scan queued before it became ready.
  const auto [status, message] = (*index)->status_and_message();
  const auto events = (*index)->take_events(page);
  auto counts = count_stored_rows(state, workspace_id);
  if (!counts) return std::unexpected(std::move(counts.error()));
  const std::uint64_t pending = (*index)->pending_paths;
  const bool rescan_required = (*index)->rescan_required.exchange(false);

  ordered_json event_list = ordered_json::array();
  for (const auto& event : events) event_list.push_back(repository_index_event_json(event));
  return ordered_json{{"events", std::move(event_list)},
                      {"imports", counts->imports},
                      {"indexedFiles", counts->files},
                      {"pendingPaths", pending},
                      {"rescanRequired", rescan_required},
                      {"status", repository_index_status_word(status)},
                      {"symbols", counts->symbols},
                      {"error", message ? ordered_json(*message) : ordered_json(nullptr)}};
}

IndexAnswer<void> invalidate_repository_index(const core::ApplicationState& state, std::string_view workspace_id,
                                              const std::optional<std::string>& relative_path, bool rescan) {
  if (auto workspace = load_indexed_workspace(state, workspace_id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  if (rescan) return enqueue_repository_index_invalidation(state, workspace_id, std::nullopt);
  if (!relative_path) return index_failure("relativePath is required");
  if (!check_index_relative_path(*relative_path)) return index_failure("invalid relativePath");
  return enqueue_repository_index_invalidation(state, workspace_id, *relative_path);
}

IndexAnswer<bool> stop_repository_index(const core::ApplicationState& state, std::string_view workspace_id) {
  if (auto checked = check_index_command_workspace_id(workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto registry = registry_of(state);
  if (!registry) return std::unexpected(std::move(registry.error()));
  std::shared_ptr<RepositoryIndexState> index;
  {
    std::lock_guard lock((*registry)->mutex);
    auto found = (*registry)->indexes.find(std::string(workspace_id));
    if (found == (*registry)->indexes.end()) return false;
    index = std::move(found->second);
    (*registry)->indexes.erase(found);
  }
  stop_repository_index_scan(*index);
  return true;
}

void shut_down_repository_indexes(RepositoryIndexRegistry& registry) {
  std::map<std::string, std::shared_ptr<RepositoryIndexState>> indexes;
  {
    std::lock_guard lock(registry.mutex);
    indexes.swap(registry.indexes);
  }
  for (auto& [id, index] : indexes) stop_repository_index_scan(*index);
}

}  // namespace brindlemoor::repo_index
