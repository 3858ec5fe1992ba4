#pragma once
// Workspace watchers: the editor starts one per workspace and polls it for
// batches of changes, each reported after its quiet period with the file's
// current revision. The platform watcher only offers events to a bounded
// queue; every other step runs inside the polls. At most 64 live at once.

#include "core/application_state.hpp"
#include "files/bounded_queue.hpp"
#include "files/search/session_registry.hpp"
#include "files/watch/watch_changes.hpp"
#include "platform/watch/recursive_watcher.hpp"
#include "support/json/json_reader.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::files {

struct StartWorkspaceWatcherRequest {
  std::string workspace_id;
  std::optional<std::uint64_t> debounce_ms;
  bool operator==(const StartWorkspaceWatcherRequest&) const = default;
};
const support::RecordReader<StartWorkspaceWatcherRequest>& record_reader(support::Tag<StartWorkspaceWatcherRequest>);

struct PollWorkspaceWatcherRequest {
  std::string workspace_id;
  std::string watcher_id;
  std::optional<std::uint64_t> timeout_ms;
  bool operator==(const PollWorkspaceWatcherRequest&) const = default;
};
const support::RecordReader<PollWorkspaceWatcherRequest>& record_reader(support::Tag<PollWorkspaceWatcherRequest>);

struct StopWorkspaceWatcherRequest {
  std::string workspace_id;
  std::string watcher_id;
  bool operator==(const StopWorkspaceWatcherRequest&) const = default;
};
const support::RecordReader<StopWorkspaceWatcherRequest>& record_reader(support::Tag<StopWorkspaceWatcherRequest>);

struct StartWorkspaceWatcherResponse {
  std::string watcher_id;
  std::string workspace_path;
};

struct PollWorkspaceWatcherResponse {
  std::vector<WorkspaceWatchEvent> events;
  bool timed_out = false;
  bool stopped = false;
  bool rescan_required = false;  // events were lost; `error` asks for a rescan
};

std::span<const std::string_view> enum_names(support::Tag<WatchChangeType>);
// `from` only for a rename.
const support::RecordReader<WatchChangeKind>& record_reader(support::Tag<WatchChangeKind>);
const support::RecordReader<WorkspaceWatchEvent>& record_reader(support::Tag<WorkspaceWatchEvent>);
const support::RecordReader<StartWorkspaceWatcherResponse>& record_reader(support::Tag<StartWorkspaceWatcherResponse>);
// `error` is the overflow text while a rescan is required, else null.
const support::RecordReader<PollWorkspaceWatcherResponse>& record_reader(support::Tag<PollWorkspaceWatcherResponse>);

nlohmann::ordered_json to_json(const StartWorkspaceWatcherResponse& response);
nlohmann::ordered_json to_json(const PollWorkspaceWatcherResponse& response);

// An event of the platform watcher, its word that events were lost, or the
// text of its failure.
using WatchQueueItem = platform::WatchNotice;

class WorkspaceWatcher {
 public:
  static constexpr std::size_t queue_capacity = 4096;

  WorkspaceWatcher(std::string workspace_id, std::filesystem::path root, std::uint64_t debounce_ms);
  ~WorkspaceWatcher() { stop(); }
  WorkspaceWatcher(const WorkspaceWatcher&) = delete;
  WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

  const std::string& workspace_id() const { return workspace_id_; }
  const std::filesystem::path& root() const { return root_; }

  // The platform watcher's handler: offers the item without waiting; what
  // does not fit is lost and flagged for a rescan. A loss is offered too, so
  // that a waiting poll wakes to report it.
  void forward(platform::WatchNotice notice);
  void attach(std::unique_ptr<platform::RecursiveWatcher> watcher);
  // Ends the platform watch and closes the queue; pending changes go with it.
  void stop();

  // Waits up to `timeout_ms` for changes that become due, sleeping until the
  // next event, the next pending change's quiet period ends, or the stop.
  std::expected<PollWorkspaceWatcherResponse, std::string> collect(std::uint64_t timeout_ms);

 private:
  std::uint64_t clock_ms() const;
  std::expected<void, std::string> ingest(WatchQueueItem item, std::uint64_t now);

  std::string workspace_id_;
  std::filesystem::path root_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<bool> overflow_{false};
  std::atomic<bool> stopped_{false};
  BoundedQueue<WatchQueueItem> queue_{queue_capacity};
  std::mutex platform_mutex_;
  std::unique_ptr<platform::RecursiveWatcher> platform_;
  std::mutex state_mutex_;
  WatchChangeState state_;
};

class WorkspaceWatcherRegistry : public SessionRegistry<WorkspaceWatcher> {
 public:
  static constexpr std::size_t max_watchers = 64;

  WorkspaceWatcherRegistry() = default;
  ~WorkspaceWatcherRegistry() { stop_all(); }

  // Fails with "workspace watcher limit reached" when 64 are registered.
  std::expected<void, std::string> insert(const std::string& id, std::shared_ptr<WorkspaceWatcher> watcher);
  // Shutdown: empties the registry and stops every watcher.
  void stop_all();
  // Stops and drops every watcher of a workspace that goes.
  void stop_workspace(const std::string& workspace_id);
};

std::expected<StartWorkspaceWatcherResponse, std::string> start_workspace_watcher(
    const core::ApplicationState& state, const StartWorkspaceWatcherRequest& request);
std::expected<PollWorkspaceWatcherResponse, std::string> poll_workspace_watcher(
    const core::ApplicationState& state, const PollWorkspaceWatcherRequest& request);
// Never fails: a malformed or unknown request answers false.
bool stop_workspace_watcher(const core::ApplicationState& state, const StopWorkspaceWatcherRequest& request);

}  // namespace brindlemoor::files
