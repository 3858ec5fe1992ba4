#pragma once
// Starts an agent program's own MCP sign-in for a remote plug-in of mode
// "oauth" in the global terminal: the program keeps the authorization for
// its later sessions, so nothing is stored here.

#include "connectors/common/request_records.hpp"
#include "core/application_state.hpp"

#include <expected>
#include <string>

namespace brindlemoor::runs {

// The agent snapshot once the terminal runs, or one sentence for the user.
// Whatever ran in the global terminal is stopped first.
std::expected<std::string, std::string> start_plugin_oauth(const core::ApplicationState& state,
                                                           const connectors::PluginOAuthRequest& request);

}  // namespace brindlemoor::runs
