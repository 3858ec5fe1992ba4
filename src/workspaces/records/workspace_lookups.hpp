#pragma once
// Finding one workspace or project by its id, as every subsystem that is
// handed a workspace id does.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "workspaces/records/workspace_row.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::workspaces {

// One row of `workspaces` as read back; the caller's to keep. Stored text in
// a JSON column that is not JSON reads as [] (tabs) or none (pane layout).
using WorkspaceRecord = WorkspaceRow;

// For readers that keep what they make of a row: the statement that selects
// one row by its id (the one parameter), and the reading of that row.
const std::string& workspace_row_select_sql();
storage::StorageResult<WorkspaceRecord> decode_workspace_row(const storage::Statement& row);

// None when no row has the id. Columns other than the two JSON ones must hold
// the type their member needs, or the lookup fails.
storage::StorageResult<std::optional<WorkspaceRecord>> load_workspace_record(storage::DatabaseHandle& handle,
                                                                             std::string_view id);

// Under the caller's lock (inside a write transaction, say): whether a
// visible workspace has the id.
storage::StorageResult<bool> visible_workspace_exists(storage::Connection& connection, std::string_view id);

// The workspace opened last: the greatest `last_opened_at` text by byte
// order; of equal texts the later one in the list. None for no workspace.
std::optional<std::string> last_opened_workspace_id(const std::vector<WorkspaceRecord>& records);

// Under the caller's lock, for building lists: the records that could be
// read, in the order of `ids`, at most `limit` of them; missing and
// unreadable rows are left out (the ids after them take their places).
std::vector<WorkspaceRecord> load_workspace_records(storage::Connection& connection,
                                                    const std::vector<std::string>& ids,
                                                    std::size_t limit = std::numeric_limits<std::size_t>::max());

// The folder of a visible workspace for the editor services, or their plain
// failure text ("workspace was not found", "workspace is not available", ...).
std::expected<std::filesystem::path, std::string> workspace_path_for_editor(const core::ApplicationState& state,
                                                                            std::string_view id);

// The record of a visible workspace, WORKSPACE_NOT_FOUND for a missing or
// hidden one, or the storage error; the id itself is not judged.
std::expected<WorkspaceRecord, ipc::CommandError> load_visible_workspace(storage::DatabaseHandle& handle,
                                                                         std::string_view id);

// load_visible_workspace after INVALID_ARGUMENT for a malformed id.
std::expected<WorkspaceRecord, ipc::CommandError> require_visible_workspace(storage::DatabaseHandle& handle,
                                                                            std::string_view id);

// require_visible_workspace, then the record as a summary.
std::expected<WorkspaceSummary, ipc::CommandError> load_workspace_summary(const core::ApplicationState& state,
                                                                          std::string_view id);

}  // namespace brindlemoor::workspaces
