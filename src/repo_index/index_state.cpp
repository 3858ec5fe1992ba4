#include "repo_index/index_state.hpp"

namespace brindlemoor::repo_index {

std::string_view repository_index_status_word(RepositoryIndexStatus status) {
  switch (status) {
    case RepositoryIndexStatus::starting: return "starting";
    case RepositoryIndexStatus::indexing: return "indexing";
    case RepositoryIndexStatus::ready: return "ready";
    case RepositoryIndexStatus::stopped: return "stopped";
    case RepositoryIndexStatus::cancelled: return "cancelled";
    case RepositoryIndexStatus::error: return "error";
  }
  return "error";
}

nlohmann::ordered_json repository_index_event_json(const RepositoryIndexEvent& event) {
  using nlohmann::ordered_json;
  struct Writer {
    ordered_json operator()(const FileIndexedEvent& e) const {
      return {{"type", "fileIndexed"},
              {"relative_path", e.relative_path},
              {"imports", e.imports},
              {"revision", e.revision},
              {"symbols", e.symbols}};
    }
    ordered_json operator()(const FileRemovedEvent& e) const {
      return {{"type", "fileRemoved"}, {"relative_path", e.relative_path}};
    }
    ordered_json operator()(const ProgressEvent& e) const {
      return {{"type", "progress"}, {"processed_files", e.processed_files}};
    }
    ordered_json operator()(const RescanRequiredEvent&) const { return {{"type", "rescanRequired"}}; }
    ordered_json operator()(const IndexErrorEvent& e) const { return {{"type", "error"}, {"message", e.message}}; }
  };
  return std::visit(Writer{}, event);
}

RepositoryIndexState::RepositoryIndexState(std::string id, std::filesystem::path root)
    : workspace_id(std::move(id)), workspace_root(std::move(root)) {}

RepositoryIndexState::~RepositoryIndexState() {
  // The thread is asked to stop and joined as its holder goes.
  static_cast<void>(take_worker());
  sender->close_sending();
}

void RepositoryIndexState::set_status(RepositoryIndexStatus status, std::optional<std::string> message) {
  std::lock_guard lock(state_lock_);
  status_ = status;
  message_ = std::move(message);
}

RepositoryIndexStatus RepositoryIndexState::status() const {
  std::lock_guard lock(state_lock_);
  return status_;
}

std::pair<RepositoryIndexStatus, std::optional<std::string>> RepositoryIndexState::status_and_message() const {
  std::lock_guard lock(state_lock_);
  return {status_, message_};
}

bool RepositoryIndexState::ask_for_rescan() {
  if (requested_walk) return false;
  rescan_required = true;
  return true;
}

void RepositoryIndexState::push_event(RepositoryIndexEvent event) {
  std::lock_guard lock(state_lock_);
  if (events_.size() >= max_queued_events) {
    // The poller missed an event, but the index itself lost nothing: walking
    // the tree again would only queue the same events and overflow again.
    events_.pop_front();
    static_cast<void>(ask_for_rescan());
  }
  events_.push_back(std::move(event));
}

std::vector<RepositoryIndexEvent> RepositoryIndexState::take_events(std::size_t count) {
  std::lock_guard lock(state_lock_);
  const auto taken = std::min(count, events_.size());
  std::vector<RepositoryIndexEvent> events(std::make_move_iterator(events_.begin()),
                                           std::make_move_iterator(events_.begin() + static_cast<long>(taken)));
  events_.erase(events_.begin(), events_.begin() + static_cast<long>(taken));
  return events;
}

void RepositoryIndexState::set_worker(support::OwnedThread worker) {
  std::lock_guard lock(worker_lock_);
  worker_ = std::move(worker);
}

support::OwnedThread RepositoryIndexState::take_worker() {
  std::lock_guard lock(worker_lock_);
  return std::move(worker_);
}

void take_pending_path(RepositoryIndexState& state) {
  auto pending = state.pending_paths.load();
  while (pending > 0 && !state.pending_paths.compare_exchange_weak(pending, pending - 1)) {
  }
}

void stop_repository_index_scan(RepositoryIndexState& state) {
  state.stop_requested = true;
  auto worker = state.take_worker();
  worker.request_stop();
  worker.join();
  state.set_status(RepositoryIndexStatus::cancelled);
}

}  // namespace brindlemoor::repo_index
