#pragma once
// How every language-server command finds its workspace: the id's form, the
// visible row, and the canonical folder the servers work in.

#include "core/application_state.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::lsp {

// 1 to 256 bytes without "/" or "\"; the row is not read.
std::expected<void, std::string> check_lsp_workspace_id(std::string_view workspace_id);

// The canonical folder of a visible workspace.
std::expected<std::filesystem::path, std::string> resolve_lsp_workspace_root(const core::ApplicationState& state,
                                                                             std::string_view workspace_id);

// The whole lookup, for commands that only need the workspace to exist.
std::expected<void, std::string> visible_lsp_workspace_check(const core::ApplicationState& state,
                                                             std::string_view workspace_id);

}  // namespace brindlemoor::lsp
