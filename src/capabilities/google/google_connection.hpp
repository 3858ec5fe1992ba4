#pragma once
// The one sign-in both built-in Google connectors go through: the request
// and the earlier credential, the browser consent, the code exchange, the
// authorisation into the credential store and the connection row. What
// sets Gmail apart from YouTube is a `GoogleConnector`: the values that
// differ, the library functions each uses, and two functions of its own.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capabilities/request_records.hpp"
#include "connectors/common/connector_http_clients.hpp"
#include "connectors/google/google_sign_in.hpp"
#include "core/application_state.hpp"
#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::capabilities {

// What the flow itself answers; each connector words them its own way.
struct GoogleConnectionTexts {
  std::string_view invalid_request;
  std::string_view no_client_id;
  std::string_view invalid_secret;  // a chosen secret that fails the OAuth text check
  std::string_view client_unavailable;
  std::string_view no_reusable_grant;
  std::string_view unstorable;  // the credential cannot be written as text
};

// The parts of an earlier credential a new sign-in may reuse.
struct EarlierGoogleGrant {
  connectors::GoogleClient client;
  std::string refresh_token;
};

// The token endpoint's reply, as far as the flow reads it.
struct GoogleTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;  // the granted scopes, when the reply names them
};

// A sign-in that reached Google's tokens.
struct GoogleGrant {
  connectors::GoogleClient client;
  std::string refresh_token;  // checked, this sign-in's or an earlier one's
  std::vector<std::string> scopes;
  GoogleTokens tokens;
};

// What the connector makes of a grant: the credential to keep and the
// row's configuration.
struct GoogleConnectionRecord {
  std::optional<std::string> credential;  // none when it cannot be written
  nlohmann::json configuration;
};

struct GoogleConnector {
  std::string_view plugin_id;
  std::string_view name;
  std::string_view description;
  std::string_view health;  // of a freshly connected row
  GoogleConnectionTexts texts;
  // Google may leave the refresh token out of a repeated consent; whether
  // the earlier one then stands in for it.
  bool reuses_earlier_refresh_token = false;
  // Whether an unreadable credential under a row this program does not
  // sign in itself is thrown away instead of stopping the sign-in.
  bool replaces_foreign_unreadable_credential = false;

  // The connectors library's pieces for this connector.
  std::string_view (*compiled_client_id)();
  connectors::GoogleSignInProfile (*sign_in_profile)();
  connectors::ConnectorClient (*open_http)();
  // What the connector adds to the flow. The scopes the request asks for;
  // none when the connector refuses it.
  std::optional<std::vector<std::string>> (*requested_scopes)(const ConnectRequest& request);
  std::expected<std::optional<EarlierGoogleGrant>, std::string> (*load_earlier)(platform::CredentialVault& vault,
                                                                                std::string_view connection_id);
  std::expected<GoogleTokens, std::string> (*exchange)(http_client::HttpClient& http,
                                                       const connectors::GoogleClient& client,
                                                       const connectors::GoogleAuthorization& authorization);
  // The connector's own checks of the tokens, then what it reads of the
  // account with them.
  std::expected<GoogleConnectionRecord, std::string> (*describe)(http_client::HttpClient& http,
                                                                 const GoogleGrant& grant,
                                                                 const ConnectRequest& request);
};

// Blocking: waits up to five minutes for the browser. Nothing is stored
// before the connector has described the account; a row that cannot be
// saved takes the credential this sign-in wrote with it.
std::expected<void, std::string> connect_google(core::ApplicationState& state, const ConnectRequest& request,
                                                const GoogleConnector& connector);

}  // namespace brindlemoor::capabilities
