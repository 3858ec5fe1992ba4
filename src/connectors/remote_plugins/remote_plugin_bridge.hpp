#pragma once
// The local MCP server an agent is given for a remote plug-in: every
// message goes on to the plug-in's HTTPS endpoint, with the stored API key
// (bearer form) or with the stored OAuth token, renewed shortly before it
// lapses and written back to the credential store (OAuth form).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::connectors {

// Seconds before `expires_at` at which an OAuth token is renewed.
inline constexpr std::uint64_t plugin_token_renewal_margin = 30;

// Serves the agent on `input` and `output` until the input ends (none) or
// a failure ends the bridge (its sentence). `endpoint`, the normalised URL
// of an accepted remote endpoint, is given exactly for the bearer form.
std::optional<std::string> run_remote_plugin_mcp_bridge(platform::CredentialVault& vault,
                                                        std::string_view connection_id,
                                                        const std::optional<std::string>& endpoint, int input,
                                                        int output);

}  // namespace brindlemoor::connectors
