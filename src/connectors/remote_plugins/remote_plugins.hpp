#pragma once
// Remote plug-ins: their OAuth sign-in (discovery, registration, callback,
// tokens, stored credential), the rule for their endpoints, and the bridges
// that carry an agent's MCP to them.

#include "connectors/remote_plugins/plugin_oauth_callback.hpp"
#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"
#include "connectors/remote_plugins/plugin_oauth_registration.hpp"
#include "connectors/remote_plugins/plugin_oauth_tokens.hpp"
#include "connectors/remote_plugins/plugin_oauth_url.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"
#include "connectors/remote_plugins/remote_plugin_bridge.hpp"
