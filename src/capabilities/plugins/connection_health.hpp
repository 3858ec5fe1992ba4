#pragma once
// The health the front end is shown for each plug-in connection: the stored
// one, unless a secret or a sign-in the connection needs is missing.

#include <span>

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/store/capability_records.hpp"

namespace brindlemoor::capabilities {

inline constexpr std::string_view unusable_health = "error";

// Sets `health` to "error" for each connection that cannot be handed to an
// agent: a bearer connection without its secret, a YouTube or Gmail
// connector that is not ready, an http connection signed in by this
// application that is no longer. Reads the credential store, writes nothing.
void apply_reported_health(std::span<PluginConnection> connections, const agents::PluginConnectionChecks& checks);

}  // namespace brindlemoor::capabilities
