#pragma once
// A workspace summary to and from its row of `workspaces`.

#include <expected>

#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::workspaces {

// Decodes the row strictly (STORAGE_DATA_INVALID when it does not read, a NULL
// active tab included) and drops from terminal tabs the terminals of agent
// programs that are no longer offered. The row itself is not changed.
std::expected<WorkspaceSummary, ipc::CommandError> workspace_summary_from_record(const WorkspaceRecord& record);

// The same summary, and whether reading the record again gives it again: a
// tab left without terminals is focused on a fresh id at every reading.
struct RecordSummary {
  WorkspaceSummary summary;
  bool repeatable = true;
};
std::expected<RecordSummary, ipc::CommandError> read_record_summary(const WorkspaceRecord& record);

// Writes the summary as the row of its folder, visible and stamped as opened now.
std::expected<void, ipc::CommandError> store_workspace_summary(storage::DatabaseHandle& handle,
                                                               const WorkspaceSummary& summary);

}  // namespace brindlemoor::workspaces
