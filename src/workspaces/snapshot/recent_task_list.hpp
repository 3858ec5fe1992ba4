#pragma once
// The snapshot's recent tasks read after a commit, doing only the work for
// what the commit changed.

#include <functional>
#include <optional>
#include <string_view>

#include "storage/engine/database.hpp"
#include "workspaces/snapshot/snapshot_task_text_store.hpp"
#include "workspaces/snapshot/shared_task_list.hpp"

namespace brindlemoor::workspaces {

// The recent tasks with their runs' output and events, as
// load_recent_tasks_batch reads them. `before` is the list read last from the
// same database: a task read from the same rows is taken from it whole, and a
// run keeps the output and events it had there that did not move (see
// attach_run_output_and_events_since); only the rest are read and written.
// A task not in `before` whose text `build` kept (see
// keep_recent_task_texts) for the same rows is taken with that text, its
// runs without their output and events; none is looked for when `build` is
// empty. The texts are looked for in what `take_loaded` gives when it gives
// any (all that `build` kept, read ahead), in the table otherwise; it is
// asked only once the rows it is weighed against are read. Under the
// caller's read transaction.
using TakeLoadedTexts = std::function<std::optional<snapshot_task_text_store::TextsById>()>;
storage::StorageResult<SharedTaskList> read_recent_task_list(storage::Connection& connection,
                                                             const SharedTaskList& before, std::string_view build = {},
                                                             const TakeLoadedTexts& take_loaded = {});

// Whether keep_recent_task_texts would keep a text of `list`.
bool has_task_texts_to_keep(const SharedTaskList& list);

// Keeps the text of every task of `list` whose runs have all ended and whose
// text is not kept yet, for `build`, and drops the kept texts of tasks the
// list does not show. A text counts as kept once its write has committed; a
// write that fails is logged, and its texts are offered again with the next
// list. Takes the database lock itself.
void keep_recent_task_texts(storage::DatabaseHandle& database, const SharedTaskList& list, std::string_view build);

// `list` with the task `task_id` holding its runs' output and events, read
// now when its record came without them; `list` itself otherwise. Under the
// caller's read transaction.
storage::StorageResult<SharedTaskList> with_task_details(storage::Connection& connection, const SharedTaskList& list,
                                                         std::string_view task_id);

}  // namespace brindlemoor::workspaces
