#pragma once
// The in-memory state of one workspace's running index, owned by the
// registry and used by the scan thread, which it owns in turn: status, the
// event queue the poller drains, the wake channel and the flags.

#include "support/threads/bounded_queue.hpp"
#include "support/threads/owned_thread.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::repo_index {

enum class RepositoryIndexStatus : std::uint8_t { starting, indexing, ready, stopped, cancelled, error };

std::string_view repository_index_status_word(RepositoryIndexStatus status);

struct FileIndexedEvent {
  std::string relative_path;
  std::uint64_t imports = 0;
  std::string revision;
  std::uint64_t symbols = 0;
};
struct FileRemovedEvent {
  std::string relative_path;
};
struct ProgressEvent {
  std::uint64_t processed_files = 0;
};
struct RescanRequiredEvent {};
struct IndexErrorEvent {
  std::string message;
};

using RepositoryIndexEvent =
    std::variant<FileIndexedEvent, FileRemovedEvent, ProgressEvent, RescanRequiredEvent, IndexErrorEvent>;

// {"type": ..., fields in their fixed order}.
nlohmann::ordered_json repository_index_event_json(const RepositoryIndexEvent& event);

inline constexpr std::size_t wake_capacity = 2048;
inline constexpr std::size_t max_queued_events = 128;

// A message of the wake channel: a path to index again, or none for a full rescan.
using WakeMessage = std::optional<std::string>;
using WakeChannel = support::BoundedQueue<WakeMessage>;

class RepositoryIndexState {
 public:
  RepositoryIndexState(std::string workspace_id, std::filesystem::path workspace_root);
  // Stops and joins a scan thread not stopped before. The thread holds no
  // reference to the state, so this never runs on it.
  ~RepositoryIndexState();
  RepositoryIndexState(const RepositoryIndexState&) = delete;
  RepositoryIndexState& operator=(const RepositoryIndexState&) = delete;

  const std::string workspace_id;
  const std::filesystem::path workspace_root;
  // The sending end; the scan thread receives from the same queue, and a stop
  // closes it.
  const std::shared_ptr<WakeChannel> sender = std::make_shared<WakeChannel>(wake_capacity);

  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> pending_paths{0};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> rescan_pending{false};
  std::atomic<bool> rescan_required{false};
  // Set while a walk that a client asked for runs: what the walk meets of
  // its own (events the poller misses, the limits of a walk) asks for no
  // further rescan, so that a client that answers the flag converges.
  std::atomic<bool> requested_walk{false};

  // Raises rescan_required for a finding of the index's own work; true when
  // it did (no requested walk runs).
  bool ask_for_rescan();

  void set_status(RepositoryIndexStatus status, std::optional<std::string> message = std::nullopt);
  RepositoryIndexStatus status() const;
  // Status and message read together.
  std::pair<RepositoryIndexStatus, std::optional<std::string>> status_and_message() const;

  // Appends; with the queue full the oldest event goes and the poller is told
  // that it missed some (rescan required), without a walk of the tree.
  void push_event(RepositoryIndexEvent event);
  // Up to `count` events from the front, oldest first.
  std::vector<RepositoryIndexEvent> take_events(std::size_t count);

  // The scan thread; set once by the start.
  void set_worker(support::OwnedThread worker);
  // Takes the thread out of its slot (empty when taken already).
  support::OwnedThread take_worker();

 private:
  mutable std::mutex state_lock_;
  std::deque<RepositoryIndexEvent> events_;
  std::optional<std::string> message_;
  RepositoryIndexStatus status_ = RepositoryIndexStatus::starting;

  std::mutex worker_lock_;
  // Last, so that it stops while everything it touches is still there.
  support::OwnedThread worker_;
};

// The saturating decrement of the pending-paths counter.
void take_pending_path(RepositoryIndexState& state);

// Stops the thread (which closes the wake channel), joins it and sets the
// status to cancelled. Must not run on the scan thread.
void stop_repository_index_scan(RepositoryIndexState& state);

}  // namespace brindlemoor::repo_index
