#include "repo_index/index_write_batch.hpp"

#include <utility>

namespace brindlemoor::repo_index {
IndexWriteBatch::IndexWriteBatch(RepositoryIndexState& state, storage::DatabaseHandle& database, std::size_t max_files,
                                 std::chrono::milliseconds max_age)
    : state_(state), database_(database), max_files_(max_files == 0 ? 1 : max_files), max_age_(max_age) {}

IndexWriteBatch::~IndexWriteBatch() { flush(); }

void IndexWriteBatch::write(IndexFileWrite file) {
  if (changes_.empty()) opened_ = std::chrono::steady_clock::now();
  slots_.emplace_back(changes_.size());
  rows_ += file.index.symbols.size() + file.index.imports.size();
  changes_.emplace_back(std::move(file));
  flush_if_due();
}

void IndexWriteBatch::remove(std::string relative_path) {
  if (changes_.empty()) opened_ = std::chrono::steady_clock::now();
  slots_.emplace_back(changes_.size());
  changes_.emplace_back(IndexFileRemoval{std::move(relative_path)});
  flush_if_due();
}

void IndexWriteBatch::push_event(RepositoryIndexEvent event) {
  if (slots_.empty()) return state_.push_event(std::move(event));
  slots_.emplace_back(std::move(event));
}

void IndexWriteBatch::flush_if_due() {
  if (changes_.empty()) return;
  const bool full = changes_.size() >= max_files_ || rows_ >= max_batched_rows;
  if (full || std::chrono::steady_clock::now() - opened_ >= max_age_) flush();
}

bool IndexWriteBatch::write_alone(const IndexFileChange& change) {
  if (const auto* removal = std::get_if<IndexFileRemoval>(&change)) {
    return delete_indexed_file(database_, state_.workspace_id, removal->relative_path).has_value();
  }
  return write_index_changes(database_, state_.workspace_id, std::span(&change, 1)).has_value();
}

void IndexWriteBatch::queue_outcome(const IndexFileChange& change, bool stored) {
  if (const auto* removal = std::get_if<IndexFileRemoval>(&change)) {
    // A failed delete of one file's rows is let be: the file is gone either way.
    return state_.push_event(FileRemovedEvent{removal->relative_path});
  }
  const auto& file = std::get<IndexFileWrite>(change);
  if (!stored) return state_.push_event(IndexErrorEvent{std::string(scan_storage_failed)});
  state_.push_event(
      FileIndexedEvent{file.index.relative_path, file.index.imports.size(), file.revision, file.index.symbols.size()});
}

void IndexWriteBatch::flush() {
  if (slots_.empty()) return;
  const bool together = write_index_changes(database_, state_.workspace_id, changes_).has_value();
  for (auto& slot : slots_) {
    if (auto* event = std::get_if<RepositoryIndexEvent>(&slot)) {
      state_.push_event(std::move(*event));
      continue;
    }
    const auto& change = changes_[std::get<std::size_t>(slot)];
    bool stored = together;
    // A lone write that failed has had its own transaction already.
    if (!stored && (changes_.size() > 1 || std::holds_alternative<IndexFileRemoval>(change))) {
      stored = write_alone(change);
    }
    queue_outcome(change, stored);
  }
  changes_.clear();
  slots_.clear();
  rows_ = 0;
}

}  // namespace brindlemoor::repo_index
