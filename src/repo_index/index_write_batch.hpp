#pragma once
// The rows and events of a walk's files held back and written together: one
// transaction (and so one sync to disk) for a batch of files rather than one
// per file. A batch closes at a number of files, of symbol and import rows or
// an age, whichever comes first, so readers wait for one short transaction
// at most and a kill loses at most the batch being gathered, which the next
// walk writes again. The events follow their rows in the order they were made.

#include "repo_index/index_state.hpp"
#include "repo_index/index_storage.hpp"
#include "storage/engine/database.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindlemoor::repo_index {

// The message of every storage failure the scan meets.
inline constexpr std::string_view scan_storage_failed = "repository index storage failed";

inline constexpr std::size_t max_batched_files = 256;
inline constexpr std::size_t max_batched_rows = 8'192;
inline constexpr std::chrono::milliseconds max_batch_age{200};

class IndexWriteBatch {
 public:
  IndexWriteBatch(RepositoryIndexState& state, storage::DatabaseHandle& database,
                  std::size_t max_files = max_batched_files, std::chrono::milliseconds max_age = max_batch_age);
  // Writes what is still held: whatever ended the walk, the files it read are kept.
  ~IndexWriteBatch();
  IndexWriteBatch(const IndexWriteBatch&) = delete;
  IndexWriteBatch& operator=(const IndexWriteBatch&) = delete;

  // The file's rows; "fileIndexed" once they are stored, "error" if not.
  void write(IndexFileWrite file);
  // The file's rows go; "fileRemoved" in any case.
  void remove(std::string relative_path);
  // An event of the walk, queued behind the rows held before it.
  void push_event(RepositoryIndexEvent event);

  // Writes the held changes in one transaction and queues their events. When
  // it fails, each change is written alone, so that each file has its own
  // outcome as if it had never been batched.
  void flush();
  // Flushes once the batch holds its number of files or has reached its age.
  void flush_if_due();

 private:
  // The change in a transaction of its own (a removal as a plain delete).
  bool write_alone(const IndexFileChange& change);
  void queue_outcome(const IndexFileChange& change, bool stored);

  RepositoryIndexState& state_;
  storage::DatabaseHandle& database_;
  const std::size_t max_files_;
  const std::chrono::milliseconds max_age_;
  std::vector<IndexFileChange> changes_;
  std::size_t rows_ = 0;
  // Events in the order made; a change's own event stands at its index in
  // `changes_`, which `slots_` holds for it.
  std::vector<std::variant<std::size_t, RepositoryIndexEvent>> slots_;
  std::chrono::steady_clock::time_point opened_;
};

}  // namespace brindlemoor::repo_index
