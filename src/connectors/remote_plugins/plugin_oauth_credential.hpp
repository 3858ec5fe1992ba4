#pragma once
// The OAuth authorisation of a remote plug-in that this application signed
// in, kept in the credential store under the connection's target (the slot a
// bearer secret of the same connection would use).

#include "connectors/common/stored_credential_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::connectors {

inline constexpr std::string_view invalid_plugin_oauth_credential = "The saved plugin OAuth credential is invalid.";

struct PluginOAuthCredential {
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string token_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::string endpoint;  // the plug-in's MCP endpoint, normalised
  std::optional<std::string> scope;
  std::uint64_t expires_at = 0;  // seconds since 1970 UTC
};
// As stored: a none is left out, never written as null.
const support::RecordReader<PluginOAuthCredential>& record_reader(support::Tag<PluginOAuthCredential>);

// Every URL passes the remote endpoint rule; the client id and the access
// token pass the plug-in text check. The secret, the refresh token and the
// scope are taken as stored.
CredentialLoad<PluginOAuthCredential> load_plugin_oauth_credential(platform::CredentialVault& vault,
                                                                   std::string_view connection_id);

}  // namespace brindlemoor::connectors
