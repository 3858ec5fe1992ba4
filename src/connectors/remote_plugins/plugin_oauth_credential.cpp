#include "connectors/remote_plugins/plugin_oauth_credential.hpp"

#include "connectors/common/credential_text.hpp"
#include "connectors/common/stored_credential_text.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"

namespace brindlemoor::connectors {
namespace {

using support::field;

constexpr std::size_t client_id_limit = 2048;
constexpr std::size_t access_token_limit = 16384;

bool passes_checks(const PluginOAuthCredential& credential, const nlohmann::json&) {
  return is_valid_plugin_text(credential.client_id, client_id_limit) &&
         is_valid_plugin_text(credential.access_token, access_token_limit) &&
         parse_remote_endpoint_url(credential.token_endpoint) && parse_remote_endpoint_url(credential.endpoint) &&
         !check_optional_endpoint_url(credential.revocation_endpoint);
}

}  // namespace

const support::RecordReader<PluginOAuthCredential>& record_reader(support::Tag<PluginOAuthCredential>) {
  using C = PluginOAuthCredential;
  using support::left_out_when_none;
  static const support::RecordReader<C> reader(
      "StoredCredential", support::UnknownKeys::ignore,
      {field("client_id", &C::client_id), left_out_when_none(field("client_secret", &C::client_secret)),
       field("access_token", &C::access_token), left_out_when_none(field("refresh_token", &C::refresh_token)),
       field("token_endpoint", &C::token_endpoint),
       left_out_when_none(field("revocation_endpoint", &C::revocation_endpoint)), field("endpoint", &C::endpoint),
       left_out_when_none(field("scope", &C::scope)), field("expires_at", &C::expires_at)});
  return reader;
}

CredentialLoad<PluginOAuthCredential> load_plugin_oauth_credential(platform::CredentialVault& vault,
                                                                   std::string_view connection_id) {
  return load_stored_credential(vault, connection_id, record_reader(support::Tag<PluginOAuthCredential>{}),
                                passes_checks, invalid_plugin_oauth_credential);
}

}  // namespace brindlemoor::connectors
