#include "repo_index/index_readers.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace brindlemoor::repo_index {

std::size_t index_reader_count() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, max_index_readers);
}

IndexReaders::IndexReaders(const RepositoryIndexState& state, const files::WorkspaceRoot& root,
                           std::uint64_t generation, std::size_t readers, const StoredFileRevisions* stored)
    : state_(state),
      root_(root),
      generation_(generation),
      stored_(stored),
      limit_(std::max<std::size_t>(readers, 1) * paths_per_reader) {
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(readers, 1); ++i) {
      threads_.emplace_back("index-reader", [this](std::stop_token stop) { read_handed(std::move(stop)); });
    }
  } catch (const std::system_error&) {
    // The readers that started do the work; with none, the walk reads itself.
  }
}

bool IndexReaders::full() const {
  std::lock_guard lock(lock_);
  return slots_.size() >= limit_;
}

bool IndexReaders::empty() const {
  std::lock_guard lock(lock_);
  return slots_.empty();
}

void IndexReaders::hand(std::string relative_path) {
  if (threads_.empty()) {
    auto outcome = read(relative_path);
    std::lock_guard lock(lock_);
    slots_.push_back({std::move(relative_path), std::move(outcome)});
    ++next_unread_;
    return;
  }
  {
    std::lock_guard lock(lock_);
    slots_.push_back({std::move(relative_path), std::nullopt});
  }
  handed_.notify_one();
}

FileReadOutcome IndexReaders::take() {
  std::unique_lock lock(lock_);
  if (slots_.empty()) return {};
  read_.wait(lock, [this] { return slots_.front().outcome.has_value(); });
  FileReadOutcome outcome = std::move(*slots_.front().outcome);
  slots_.pop_front();
  ++taken_;
  return outcome;
}

void IndexReaders::read_handed(std::stop_token stop) {
  std::unique_lock lock(lock_);
  for (;;) {
    if (!handed_.wait(lock, stop, [this] { return next_unread_ < taken_ + slots_.size(); })) return;
    const std::uint64_t number = next_unread_++;
    const std::string path = slots_[number - taken_].relative_path;
    lock.unlock();
    FileReadOutcome outcome = read(path);
    lock.lock();
    // The walk takes from the front only what is read, so this slot is still
    // there, though those before it may have gone meanwhile.
    slots_[number - taken_].outcome = std::move(outcome);
    read_.notify_all();
  }
}

FileReadOutcome IndexReaders::read(const std::string& relative_path) const {
  const StoredFileRevision* stored = nullptr;
  if (stored_ != nullptr) {
    if (auto found = stored_->find(relative_path); found != stored_->end()) stored = &found->second;
  }
  return read_index_file(state_, root_, relative_path, generation_, stored);
}

}  // namespace brindlemoor::repo_index
