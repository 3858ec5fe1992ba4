#pragma once
// The local MCP server an agent is given for a Gmail connection: it answers
// `gmail_connection_info` itself and forwards every other message to
// Google's hosted Gmail MCP server with an access token that it renews from
// the connection's stored refresh token.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::connectors {

inline constexpr std::string_view gmail_connection_info_tool = "gmail_connection_info";

// The local tool as tool lists show it.
nlohmann::json gmail_connection_info_entry();

// Serves the agent on `input` and `output` until the input ends (none) or a
// failure ends the bridge (its sentence). The stored credential is read once,
// at start, and must hold every scope of `permission_pack`.
std::optional<std::string> run_gmail_mcp_bridge(platform::CredentialVault& vault, std::string_view connection_id,
                                                std::string_view permission_pack, int input, int output);

}  // namespace brindlemoor::connectors
