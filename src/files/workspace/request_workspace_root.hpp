#pragma once
// The first step of every workspace file command: the folder of a visible
// workspace, canonical and held open.

#include "core/application_state.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "ipc/command_error.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::files {

// The lookup's own failures (malformed id, storage, missing or hidden
// workspace), or the file error of a folder that is gone or not a folder.
std::expected<WorkspaceRoot, ipc::CommandError> resolve_request_workspace_root(const core::ApplicationState& state,
                                                                               std::string_view workspace_id);

}  // namespace brindlemoor::files
