#pragma once
// The threads that read and parse a walk's files side by side: the walk
// hands them paths in its order and takes their outcomes back in the same
// order, so that what it stores and the events it queues come as if it had
// read every file itself. A walk owns its readers and joins them before it
// returns; a stop wakes them at once.

#include "files/workspace/workspace_paths.hpp"
#include "repo_index/index_file_read.hpp"
#include "repo_index/index_state.hpp"
#include "support/threads/owned_thread.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brindlemoor::repo_index {

inline constexpr std::size_t max_index_readers = 4;
// Paths handed and not yet taken back, per reader.
inline constexpr std::size_t paths_per_reader = 64;

// Readers for this machine: one core is left to the walk, at most four.
std::size_t index_reader_count();

class IndexReaders {
 public:
  // `stored`, when given, holds the stored rows the files are compared with;
  // it must outlive the readers and stay unchanged meanwhile.
  IndexReaders(const RepositoryIndexState& state, const files::WorkspaceRoot& root, std::uint64_t generation,
               std::size_t readers = index_reader_count(), const StoredFileRevisions* stored = nullptr);
  IndexReaders(const IndexReaders&) = delete;
  IndexReaders& operator=(const IndexReaders&) = delete;

  // True when as many paths are out as the readers may hold: take one first.
  bool full() const;
  bool empty() const;
  void hand(std::string relative_path);
  // The outcome of the oldest path handed, once it is read; nothing is out
  // when the readers are empty.
  FileReadOutcome take();

 private:
  struct Slot {
    std::string relative_path;
    std::optional<FileReadOutcome> outcome;
  };

  void read_handed(std::stop_token stop);
  FileReadOutcome read(const std::string& relative_path) const;

  const RepositoryIndexState& state_;
  const files::WorkspaceRoot& root_;
  const std::uint64_t generation_;
  const StoredFileRevisions* const stored_;
  const std::size_t limit_;
  mutable std::mutex lock_;
  std::condition_variable_any handed_;
  std::condition_variable read_;
  // Oldest first. Paths are numbered from 0 in the order handed: `taken_`
  // is the number of the front slot, `next_unread_` that of the first slot
  // no reader has begun.
  std::deque<Slot> slots_;
  std::uint64_t taken_ = 0;
  std::uint64_t next_unread_ = 0;
  // Last, so that they stop while everything they touch is still there.
  std::vector<support::OwnedThread> threads_;
};

}  // namespace brindlemoor::repo_index
