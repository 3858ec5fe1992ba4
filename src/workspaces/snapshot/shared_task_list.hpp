#pragma once
// The snapshot's recent tasks with their answer text written once. With every
// run's output and events they are most of a snapshot's bytes: a list kept
// while nothing was committed is answered again without reading or writing
// any of it, and a list read after a commit shares with the one before each
// task that was read from the same rows, record and text, so that only the
// answer copies the text of the whole list.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/run_records.hpp"
#include "storage/tables/lifecycle_batch.hpp"
#include "support/json/json_text_writer.hpp"
#include "workspaces/snapshot/positional_iterator.hpp"
#include "workspaces/snapshot/task_json.hpp"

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
  // A task with its text, and where its runs' rows lie in it. A text kept
  // from an earlier start comes without its runs' output and events in the
  // record and without places.
  struct Entry {
    Task task;
    std::string text;
    std::vector<RunRowsPlaces> places;
    bool details_read = true;
    mutable std::atomic<bool> kept_on_disk = false;
  };
  using Entries = std::vector<std::shared_ptr<const Entry>>;

 public:
  // Tasks added in the order of the list.
  class Builder {
   public:
    explicit Builder(std::size_t count);
    // The task at `at` of `kept`, shared, with its text as written there.
    void add_kept(const SharedTaskList& kept, std::size_t at);
    void add(Task task);
    // Of each run of a task read again after the one at `at` of `kept`, the
    // same run there (by position) and how many of its last events and
    // output chunks the run begins with, which are copied as written there.
    struct KeptRows {
      std::optional<std::size_t> run;
      std::size_t events = 0;
      std::size_t output = 0;
    };
    void add(Task task, const SharedTaskList& kept, std::size_t at, std::span<const KeptRows> rows);
    // A task whose runs lack their output and events, with the text kept for
    // the rows it was read from.
    void add_kept_text(Task task, std::string text);
    SharedTaskList finish() &&;

   private:
    std::shared_ptr<Entries> entries_;
  };

  using Iterator = PositionalIterator<SharedTaskList, runs::AgentTask>;

  SharedTaskList();
  SharedTaskList(std::initializer_list<runs::AgentTask> records);
  explicit SharedTaskList(std::vector<runs::AgentTask> records);

  std::size_t size() const { return entries_->size(); }
  bool empty() const { return entries_->empty(); }
  const runs::AgentTask& operator[](std::size_t at) const { return (*entries_)[at]->task.record; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  const std::optional<storage::RecentTaskMarks>& marks(std::size_t at) const { return (*entries_)[at]->task.marks; }
  // Whether the record at `at` holds its runs' output and events; without
  // them only its text does.
  bool details_read(std::size_t at) const { return (*entries_)[at]->details_read; }
  const std::string& task_text(std::size_t at) const { return (*entries_)[at]->text; }
  // Whether the text at `at` is in the table of kept texts: marked once the
  // write that keeps it has committed.
  bool text_kept(std::size_t at) const { return (*entries_)[at]->kept_on_disk.load(); }
  void mark_text_kept(std::size_t at) const { (*entries_)[at]->kept_on_disk.store(true); }

  // The whole list as one compact JSON array, written to `out` or made.
  void write_text(support::JsonTextWriter& out) const;
  std::string text() const;
  std::size_t text_size() const;

 private:
  explicit SharedTaskList(std::shared_ptr<const Entries> entries) : entries_(std::move(entries)) {}

  std::shared_ptr<const Entries> entries_;
};

}  // namespace brindlemoor::workspaces
