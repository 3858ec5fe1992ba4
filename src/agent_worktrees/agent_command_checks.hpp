#pragma once
// What the task, run and agent catalogue commands share: the check of a free
// text handed to an agent, the workspace a request names, the one mapping of
// storage failures, and the answer most of them give, the desktop snapshot
// with a freshly detected agent catalogue.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/agent_errors.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "storage/engine/storage_error.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::runs {

namespace errors {
using ipc::agent_errors::agent_invalid_state;
using ipc::agent_errors::agent_operation_failed;
using ipc::agent_errors::agent_record_not_found;
using ipc::agent_errors::agent_request_invalid;
using ipc::agent_errors::agent_storage_busy;
using ipc::agent_errors::agent_storage_failed;
using ipc::agent_errors::agent_unavailable;
}  // namespace errors

inline constexpr std::size_t max_agent_text_bytes = 20000;

// Trimmed of Unicode white space, `minimum` to 20000 bytes and without NUL.
bool validate_agent_text(std::string_view text, std::size_t minimum);

// Busy: STORAGE_BUSY; refused input: INVALID_ARGUMENT; any other kind:
// STORAGE_FAILED. The storage error's own text is never passed on.
ipc::CommandError agent_storage_error_to_command_error(const storage::StorageError& error);

// The visible workspace `id` names. A malformed id (empty, over 256 bytes,
// holding "/" or "\") is INVALID_ARGUMENT without a read; a missing or hidden
// workspace NOT_FOUND; a row that does not read OPERATION_FAILED.
std::expected<workspaces::WorkspaceSummary, ipc::CommandError> resolve_agent_workspace(
    storage::DatabaseHandle& database, std::string_view id);

// The canonical form of an existing folder named by 1 to 4,096 bytes
// without NUL, CR or LF (a relative one from the current folder); otherwise
// INVALID_ARGUMENT.
std::expected<std::filesystem::path, ipc::CommandError> resolve_existing_directory(std::string_view path);

// The desktop snapshot's JSON text with the agent catalogue detected afresh,
// presenting `workspace_id` when it is listed; any failure is OPERATION_FAILED.
std::expected<std::string, ipc::CommandError> load_agent_snapshot_response(
    const core::ApplicationState& state, std::optional<std::string_view> workspace_id);

}  // namespace brindlemoor::runs
