#pragma once
// Background workspace searches: each runs the workspace walk on a worker
// thread of its own and hands its matches to polls through a bounded queue,
// so that the front end shows the first matches early and a search nobody
// collects waits instead of filling memory. At most eight live at once.

#include "core/application_state.hpp"
#include "files/bounded_queue.hpp"
#include "files/search/session_registry.hpp"
#include "files/search/workspace_search.hpp"
#include "support/json/json_reader.hpp"
#include "support/threads/owned_thread.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::files {

struct StartWorkspaceSearchRequest {
  std::string workspace_id;
  std::string query;
  std::optional<std::string> mode;
  bool operator==(const StartWorkspaceSearchRequest&) const = default;
};
const support::RecordReader<StartWorkspaceSearchRequest>& record_reader(support::Tag<StartWorkspaceSearchRequest>);

struct PollWorkspaceSearchRequest {
  std::string workspace_id;
  std::string search_id;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::uint64_t> page_size;
  bool operator==(const PollWorkspaceSearchRequest&) const = default;
};
const support::RecordReader<PollWorkspaceSearchRequest>& record_reader(support::Tag<PollWorkspaceSearchRequest>);

struct CancelWorkspaceSearchRequest {
  std::string workspace_id;
  std::string search_id;
  bool operator==(const CancelWorkspaceSearchRequest&) const = default;
};
const support::RecordReader<CancelWorkspaceSearchRequest>& record_reader(support::Tag<CancelWorkspaceSearchRequest>);

enum class SearchStatus { running, completed, cancelled, error };

struct WorkspaceSearchPage {
  std::vector<WorkspaceSearchMatch> results;
  SearchStatus status = SearchStatus::running;
  bool done = false;  // ended, and every match handed out
  bool truncated = false;
};

// {results, status, done, error, truncated}; `error` is set for a failed walk.
std::span<const std::string_view> enum_names(support::Tag<SearchStatus>);
// `error` is the search's failure text while the status is `error`, else null.
const support::RecordReader<WorkspaceSearchPage>& record_reader(support::Tag<WorkspaceSearchPage>);

nlohmann::ordered_json to_json(const WorkspaceSearchPage& page);

// What the worker shares with the session.
struct SearchWorkerState {
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> truncated{false};
  std::mutex status_mutex;
  SearchStatus status = SearchStatus::running;  // written once, as the worker's last act
  BoundedQueue<WorkspaceSearchMatch> queue{128};

  SearchStatus read_status() {
    std::lock_guard lock(status_mutex);
    return status;
  }
  // Also closes the queue: a worker waiting for room wakes, and the matches
  // not yet taken are dropped.
  void cancel() {
    cancel_requested = true;
    queue.close_receiving();
  }
};

class WorkspaceSearchSession {
 public:
  WorkspaceSearchSession(std::string workspace_id, std::shared_ptr<SearchWorkerState> worker_state)
      : workspace_id_(std::move(workspace_id)), state_(std::move(worker_state)) {}
  // Cancels and waits for the worker, whoever lets go last.
  ~WorkspaceSearchSession();
  WorkspaceSearchSession(const WorkspaceSearchSession&) = delete;
  WorkspaceSearchSession& operator=(const WorkspaceSearchSession&) = delete;

  const std::string& workspace_id() const { return workspace_id_; }
  SearchWorkerState& worker_state() { return *state_; }
  void set_worker(support::OwnedThread worker);
  // Waits for the worker thread if nobody else has taken it yet.
  void join_worker();
  // Asks the worker to stop, without waiting.
  void request_cancel();
  void cancel_and_join_worker();
  void mark_polled() { polled_ = true; }
  bool polled() const { return polled_; }

  // Up to `page_size` matches, waiting up to `timeout_ms` for the first.
  WorkspaceSearchPage receive_page(std::uint64_t timeout_ms, std::size_t page_size);

 private:
  std::string workspace_id_;
  std::shared_ptr<SearchWorkerState> state_;
  std::mutex page_mutex_;  // one page at a time, held match included
  std::optional<WorkspaceSearchMatch> held_match_;
  std::mutex worker_mutex_;
  support::OwnedThread worker_;
  std::atomic<bool> polled_{false};
};

class WorkspaceSearchRegistry : public SessionRegistry<WorkspaceSearchSession> {
 public:
  static constexpr std::size_t max_sessions = 8;

  WorkspaceSearchRegistry() = default;
  ~WorkspaceSearchRegistry() { cancel_all(); }

  // Prunes finished searches that were never polled, then starts a worker;
  // answers the new search id or a failure text.
  std::expected<std::string, std::string> start(std::string workspace_id, WorkspaceRoot root, SearchQuery query);
  // Shutdown: empties the registry, cancelling every worker before waiting for any.
  void cancel_all();
  // The same for the searches of one workspace, as it goes.
  void cancel_workspace(const std::string& workspace_id);
};

std::expected<std::string, std::string> start_workspace_search(const core::ApplicationState& state,
                                                               const StartWorkspaceSearchRequest& request);
std::expected<WorkspaceSearchPage, std::string> poll_workspace_search(const core::ApplicationState& state,
                                                                      const PollWorkspaceSearchRequest& request);
std::expected<bool, std::string> cancel_workspace_search(const core::ApplicationState& state,
                                                         const CancelWorkspaceSearchRequest& request);
void cancel_all_workspace_searches(WorkspaceSearchRegistry& registry);

}  // namespace brindlemoor::files
