#pragma once
// The snapshot's recent tasks with their answer text written once. With every
// run's output and events they are most of a snapshot's bytes: a list kept
// while nothing was committed is answered again without reading or writing
// any of it, and a list read after a commit takes over from the one before
// each task that was read from the same rows, its record shared and its text
// copied.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_records.hpp"
#include "storage/lifecycle_batch.hpp"
#include "support/json_text_writer.hpp"
#include "workspaces/positional_iterator.hpp"

namespace brindlemoor::workspaces {

class SharedTaskList {
 public:
  // A task and what it was read from; one made from a record alone has no
  // marks, so nothing read later is taken for it.
  struct Task {
    runs::AgentTask record;
    std::optional<storage::RecentTaskMarks> marks;
  };

 private:
  // A task and where its text lies in the list's text.
  struct Entry {
    std::shared_ptr<const Task> task;
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  struct Kept {
    std::vector<Entry> entries;
    std::string text;
  };

 public:
  // Tasks added in the order of the list.
  class Builder {
   public:
    explicit Builder(std::size_t text_room);
    // The task at `at` of `kept`, shared, with its text as written there.
    void add_kept(const SharedTaskList& kept, std::size_t at);
    void add(Task task);
    SharedTaskList finish() &&;

   private:
    void add_entry(std::shared_ptr<const Task> task, std::size_t text_before);

    std::shared_ptr<Kept> kept_;
    support::JsonTextWriter out_;
  };

  using Iterator = PositionalIterator<SharedTaskList, runs::AgentTask>;

  SharedTaskList();
  SharedTaskList(std::initializer_list<runs::AgentTask> records);
  explicit SharedTaskList(std::vector<runs::AgentTask> records);

  std::size_t size() const { return kept_->entries.size(); }
  bool empty() const { return kept_->entries.empty(); }
  const runs::AgentTask& operator[](std::size_t at) const { return kept_->entries[at].task->record; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  const std::optional<storage::RecentTaskMarks>& marks(std::size_t at) const { return kept_->entries[at].task->marks; }

  // The whole list as one compact JSON array.
  const std::string& text() const { return kept_->text; }
  // The task at `at` within it.
  std::string_view text_of(std::size_t at) const {
    const Entry& entry = kept_->entries[at];
    return std::string_view(kept_->text).substr(entry.begin, entry.size);
  }

 private:
  explicit SharedTaskList(std::shared_ptr<const Kept> kept) : kept_(std::move(kept)) {}

  std::shared_ptr<const Kept> kept_;
};

}  // namespace brindlemoor::workspaces
