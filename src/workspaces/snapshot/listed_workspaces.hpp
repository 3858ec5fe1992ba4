#pragma once
// The workspaces a snapshot lists, as summaries and as their answer text,
// kept while their rows are unchanged: every snapshot lists up to a hundred
// workspaces, and between two snapshots hardly any of them changes.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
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

// The one opened last, picked as last_opened_workspace_id picks it.
std::optional<std::string> last_opened_listed_workspace(const ListedWorkspaces& listed);

}  // namespace brindlemoor::workspaces
