#pragma once
// How every index command judges its workspace id and finds its workspace.

#include "core/application_state.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::repo_index {

inline constexpr std::string_view storage_failed_text = "repository index storage failed";

inline std::unexpected<std::string> index_failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

// The index's id rules; "invalid workspaceId" otherwise.
std::expected<void, std::string> check_index_command_workspace_id(std::string_view workspace_id);

// The id checked, then the visible workspace's row ("workspace was not
// found" for a missing or hidden one).
std::expected<workspaces::WorkspaceRecord, std::string> load_indexed_workspace(const core::ApplicationState& state,
                                                                               std::string_view workspace_id);

}  // namespace brindlemoor::repo_index
