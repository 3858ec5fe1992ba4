#pragma once
// The workspace a GitHub command names, checked before any GitHub work.

#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace brindlemoor::github {

// The stored record of a visible workspace. An id outside 1 to 160 bytes, or
// a missing or hidden workspace, is integration_request_invalid; any storage
// failure integration_operation_failed.
std::expected<workspaces::WorkspaceRecord, ipc::CommandError> require_integration_workspace(
    storage::DatabaseHandle& database, std::string_view workspace_id);

// The folder of that workspace, when it is an existing folder; one that is
// not is integration_operation_failed.
std::expected<std::filesystem::path, ipc::CommandError> require_integration_folder(storage::DatabaseHandle& database,
                                                                                   std::string_view workspace_id);

}  // namespace brindlemoor::github
