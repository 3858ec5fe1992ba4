#include "app/modes/service_mode_vault.hpp"

#include "app/startup/desktop_application.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"

namespace brindlemoor::app {

std::expected<std::unique_ptr<platform::CredentialVault>, std::string> open_service_mode_vault() {
  const auto unavailable = [] {
    return std::unexpected(
        std::string(account::product_auth_error_text(account::ProductAuthError::SecureStorage).message));
  };
  const auto data_folder = resolve_data_folder();
  if (!data_folder) return unavailable();
  auto vault = platform::open_credential_vault(*data_folder);
  if (!vault) return unavailable();
  return std::move(*vault);
}

}  // namespace brindlemoor::app
