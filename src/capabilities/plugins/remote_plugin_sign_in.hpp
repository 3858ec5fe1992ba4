#pragma once
// Signs a remote plug-in in with OAuth in the user's browser: discovery,
// a registered or given client, PKCE through a one-shot loopback redirect,
// the tokens into the credential store and the connection marked connected.

#include <expected>
#include <string>

#include "capabilities/request_records.hpp"
#include "core/application_state.hpp"

namespace brindlemoor::capabilities {

// Blocking: waits up to five minutes for the browser. A failure before the
// credential is written changes nothing.
std::expected<void, std::string> connect_remote_plugin_oauth(core::ApplicationState& state,
                                                             const ConnectRemotePluginOAuthRequest& request);

}  // namespace brindlemoor::capabilities
