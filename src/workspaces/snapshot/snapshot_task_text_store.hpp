#pragma once
// Every statement on snapshot_task_texts: the answer texts of shown tasks,
// kept across starts. A text is taken back only by the build that wrote it
// and only while the rows it was read from are unchanged (its marks), so a
// kept text is the text the snapshot would write again.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/engine/database.hpp"
#include "storage/tables/lifecycle_batch.hpp"

namespace brindlemoor::workspaces::snapshot_task_text_store {

// The marks as the one byte string the table holds: equal marks give equal
// strings, and different marks different ones.
std::string marks_key(const storage::RecentTaskMarks& marks);

struct KeptText {
  std::string marks;  // marks_key of the rows it was written from
  std::string text;
};

using TextsById = std::unordered_map<std::string, KeptText>;

// The texts `build` wrote for these tasks, by task id.
storage::StorageResult<TextsById> of_tasks(storage::Connection& connection, std::string_view build,
                                  std::span<const std::string_view> task_ids);
// Every text `build` wrote: those of the tasks last shown.
storage::StorageResult<TextsById> of_build(storage::Connection& connection, std::string_view build);

// A text as the table holds it. Packed before the transaction that keeps it,
// so that the database lock is not held for the work.
std::string packed_text(std::string_view text);

struct NewText {
  std::string_view task_id;
  std::string marks;  // marks_key of the rows it was written from
  std::string frame;  // packed_text of the text
};
// Keeps `texts` for `build` in place of what the table held for their tasks,
// and drops every text of another build or of a task not among `shown_ids`:
// the table holds no more than the snapshot shows. In the caller's
// transaction.
storage::StorageResult<void> keep(storage::Connection& connection, std::string_view build,
                                   std::span<const NewText> texts, std::span<const std::string_view> shown_ids);

}  // namespace brindlemoor::workspaces::snapshot_task_text_store
