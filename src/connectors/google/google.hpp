#pragma once
// The Google sign-in of the built-in connectors: desktop clients, addresses,
// tokens and stored authorisations, the loopback callback, the Gmail address
// and the Gmail MCP bridge.

#include "connectors/google/gmail_mcp_bridge.hpp"
#include "connectors/google/gmail_profile.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_desktop_clients.hpp"
#include "connectors/google/google_sign_in.hpp"
#include "connectors/google/google_tokens.hpp"
#include "connectors/google/loopback_callback.hpp"
