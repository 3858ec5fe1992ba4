#include "capabilities/plugins/plugin_secrets.hpp"

#include <utility>

#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::capabilities {
namespace {

std::unexpected<std::string> secure_storage_failure() {
  return std::unexpected(
      std::string(account::product_auth_error_text(account::ProductAuthError::SecureStorage).message));
}

}  // namespace

platform::CredentialVault* PluginSecrets::vault() {
  if (!tried_) {
    tried_ = true;
    if (auto opened = platform::open_credential_vault(data_folder_)) vault_ = std::move(*opened);
  }
  return vault_.get();
}

std::expected<std::optional<std::string>, std::string> PluginSecrets::read(std::string_view connection_id) {
  if (vault() == nullptr) return secure_storage_failure();
  auto secret = storage::read_credential_string(*vault_, connection_id);
  if (!secret) return secure_storage_failure();
  return std::move(*secret);
}

std::expected<void, std::string> PluginSecrets::write(std::string_view connection_id, std::string_view secret) {
  if (vault() == nullptr || !storage::write_credential_string(*vault_, connection_id, secret)) {
    return secure_storage_failure();
  }
  return {};
}

std::expected<void, std::string> PluginSecrets::remove(std::string_view connection_id) {
  if (vault() == nullptr || !storage::delete_stored_credential(*vault_, connection_id)) {
    return secure_storage_failure();
  }
  return {};
}

}  // namespace brindlemoor::capabilities
