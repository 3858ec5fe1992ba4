#pragma once
// The workspaces a snapshot lists, as summaries and as their answer text,
// kept while their rows are unchanged: every snapshot lists up to a hundred
// workspaces, and between two snapshots hardly any of them changes.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::workspaces {

struct ListedWorkspace {
  std::string last_opened_at;
  WorkspaceSummary summary;
  std::string text;  // the summary as write_workspace_summary_text writes it
  // False when the summary took a fresh id in its making: made again from
  // the same row, it would differ.
  bool repeatable = true;
};

using ListedWorkspaces = std::vector<std::shared_ptr<const ListedWorkspace>>;

// Under the caller's lock: the workspaces of `ids` in their order, at most
// `limit`, read as load_workspace_records reads them (missing and unreadable
// rows are left out, the ids after them take their places) and made into
// summaries as workspace_summary_from_record makes them, whose first failure
// fails the list.
std::expected<ListedWorkspaces, ipc::CommandError> load_listed_workspaces(storage::Connection& connection,
                                                                          const std::vector<std::string>& ids,
                                                                          std::size_t limit);

// Makes what load_listed_workspaces lists for the same arguments, and keeps
// it for that function to take while the rows are unchanged: ahead of a
// listing, on a thread of the caller's. The rows are read a few at a time,
// each few in a read transaction of its own, so that nobody waits for the
// lock more than a millisecond; a stop ends it between two of them.
void make_listed_workspaces_ahead(storage::DatabaseHandle& database, const std::vector<std::string>& ids,
                                  std::size_t limit, const std::stop_token& stop);

// The one opened last, picked as last_opened_workspace_id picks it.
std::optional<std::string> last_opened_listed_workspace(const ListedWorkspaces& listed);

}  // namespace brindlemoor::workspaces
