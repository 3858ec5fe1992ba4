#include "connectors/google/google_credentials.hpp"

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/common/stored_credential_text.hpp"

#include <algorithm>

namespace brindlemoor::connectors {
namespace {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

constexpr std::size_t client_text_limit = 512;
constexpr std::size_t refresh_token_limit = 1024;
constexpr std::size_t max_email_bytes = 320;

// The parts both Google records share: the client that signed in and the
// refresh token Google issued, each within its limit. An empty secret is a
// secret that fails the check, not a missing one.
template <class Credential>
bool client_and_token_pass(const Credential& credential) {
  return is_valid_oauth_text(credential.client_id, client_text_limit) &&
         (!credential.client_secret || is_valid_oauth_text(*credential.client_secret, client_text_limit)) &&
         is_valid_oauth_text(credential.refresh_token, refresh_token_limit);
}

// As stored: the address may be left out but never written as null; it is
// always written, and the secret only when there is one.
struct StoredGmailCredential {
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string refresh_token;
  std::vector<std::string> scopes;
  std::optional<std::string> stored_email_address;
};

const RecordReader<StoredGmailCredential>& gmail_reader() {
  static const RecordReader<StoredGmailCredential> reader(
      "StoredCredential", UnknownKeys::ignore,
      {field("client_id", &StoredGmailCredential::client_id),
       support::left_out_when_none(field("client_secret", &StoredGmailCredential::client_secret)),
       field("refresh_token", &StoredGmailCredential::refresh_token), field("scopes", &StoredGmailCredential::scopes),
       field("email_address", &StoredGmailCredential::stored_email_address)});
  return reader;
}

const RecordReader<YouTubeCredential>& youtube_reader() {
  static const RecordReader<YouTubeCredential> reader(
      "StoredCredential", UnknownKeys::ignore,
      {field("client_id", &YouTubeCredential::client_id),
       support::left_out_when_none(field("client_secret", &YouTubeCredential::client_secret)),
       field("refresh_token", &YouTubeCredential::refresh_token), field("scopes", &YouTubeCredential::scopes)});
  return reader;
}

bool is_valid_email_address(const StoredGmailCredential& credential, const nlohmann::json& object) {
  const auto member = object.find("email_address");
  if (member == object.end()) return true;
  if (!member->is_string()) return false;
  const std::string& address = member->get_ref<const std::string&>();
  return address.size() <= max_email_bytes &&
         address.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos &&
         credential.stored_email_address.has_value();
}

}  // namespace

CredentialLoad<GmailCredential> load_gmail_credential(platform::CredentialVault& vault,
                                                      std::string_view connection_id) {
  const auto check = [](const StoredGmailCredential& credential, const nlohmann::json& object) {
    return client_and_token_pass(credential) && !credential.scopes.empty() && credential.scopes.size() <= 8 &&
           is_valid_email_address(credential, object);
  };
  auto stored = load_stored_credential(vault, connection_id, gmail_reader(), check, invalid_gmail_credential);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<GmailCredential>();
  StoredGmailCredential& read = **stored;
  GmailCredential credential{std::move(read.client_id), std::move(read.client_secret), std::move(read.refresh_token),
                             std::move(read.scopes), read.stored_email_address.value_or("")};
  return credential;
}

CredentialLoad<YouTubeCredential> load_youtube_credential(platform::CredentialVault& vault,
                                                          std::string_view connection_id) {
  const auto check = [](const YouTubeCredential& credential, const nlohmann::json&) {
    return client_and_token_pass(credential) && credential.scopes.size() <= 16;
  };
  return load_stored_credential(vault, connection_id, youtube_reader(), check, invalid_youtube_credential);
}

namespace {

std::optional<std::string> compact(const nlohmann::ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> serialize_gmail_credential(const GmailCredential& credential) {
  return compact(gmail_reader().write(StoredGmailCredential{.client_id = credential.client_id,
                                                            .client_secret = credential.client_secret,
                                                            .refresh_token = credential.refresh_token,
                                                            .scopes = credential.scopes,
                                                            .stored_email_address = credential.email_address}));
}

std::optional<std::string> serialize_youtube_credential(const YouTubeCredential& credential) {
  return compact(youtube_reader().write(credential));
}

std::optional<std::vector<std::string>> gmail_scopes_for_pack(std::string_view word) {
  if (word == "read") return std::vector<std::string>{std::string(gmail_readonly_scope)};
  if (word == "drafts") {
    return std::vector<std::string>{std::string(gmail_readonly_scope), std::string(gmail_compose_scope)};
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> youtube_scopes_for_pack(std::string_view word) {
  if (!parse_youtube_permission_pack(word)) return std::nullopt;
  std::vector<std::string> scopes{std::string(youtube_readonly_scope), std::string(youtube_analytics_scope)};
  if (word == "upload" || word == "manage") scopes.emplace_back(youtube_upload_scope);
  if (word == "manage") scopes.emplace_back(youtube_force_ssl_scope);
  if (word == "revenue") scopes.emplace_back(youtube_monetary_scope);
  std::sort(scopes.begin(), scopes.end());
  return scopes;
}

bool parse_gmail_permission_pack(std::string_view word) { return word == "read" || word == "drafts"; }

bool parse_youtube_permission_pack(std::string_view word) { return agents::is_youtube_permission_pack(word); }

}  // namespace brindlemoor::connectors
