#include "account/product/product_auth_service.hpp"

#include "platform/credentials/lazy_credential_vault.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "platform/desktop/desktop_services.hpp"

namespace brindlemoor::account {

ProductAuthService make_product_auth_service(ProductAuthConfig config, const std::filesystem::path& data_folder) {
  auto open_url = std::make_shared<const OpenUrl>([](const std::string& url) -> std::expected<void, ProductAuthError> {
    const auto services = platform::desktop_services();
    if (!services || !services->opener || !services->opener->open(url)) {
      return std::unexpected(ProductAuthError::BrowserOpen);
    }
    return {};
  });
  return ProductAuthService{
      .config = std::move(config),
      .open_url = std::move(open_url),
      .vault = std::make_shared<platform::LazyCredentialVault>(data_folder),
      .lock_folder = platform::credential_lock_folder(data_folder, platform::credential_environment()),
  };
}

std::expected<ProductAuthLock, ProductAuthError> acquire_product_auth_mutex(const ProductAuthService& service) {
  auto lock = platform::acquire_credential_lock(service.lock_folder, product_auth_lock_name, product_auth_lock_wait);
  if (!lock) return std::unexpected(ProductAuthError::SecureStorage);
  return std::move(*lock);
}

}  // namespace brindlemoor::account
