#pragma once
// What every product account command works with: the configuration, the
// desktop's browser opener, the credential store that keeps the tokens and
// the session-wide lock around them. Copies share the opener and the store.

#include "account/product/product_auth_config.hpp"
#include "platform/credentials/credential_lock.hpp"
#include "platform/credentials/credential_vault.hpp"
#include "records/product_auth_error.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brindlemoor::account {

using OpenUrl = std::function<std::expected<void, ProductAuthError>(const std::string& url)>;

struct ProductAuthService {
  ProductAuthConfig config;
  std::shared_ptr<const OpenUrl> open_url;
  std::shared_ptr<platform::CredentialVault> vault;
  std::filesystem::path lock_folder;
};

// The desktop's opener (failure: `BrowserOpen`), the store of `data_folder`
// opened on first use, and the lock beside it.
ProductAuthService make_product_auth_service(ProductAuthConfig config, const std::filesystem::path& data_folder);

// A copy with its own texts; the opener and the store are shared.
inline ProductAuthService clone_product_auth_service(const ProductAuthService& service) { return service; }

using ProductAuthLock = platform::CredentialLock;

inline constexpr std::string_view product_auth_lock_name = "Brindlemoor.ProductAuth.v1";
inline constexpr std::chrono::milliseconds product_auth_lock_wait{60000};

// Orders every reading, refresh, writing and deletion of the stored tokens
// across the user's processes; `SecureStorage` when it cannot be had in time.
std::expected<ProductAuthLock, ProductAuthError> acquire_product_auth_mutex(const ProductAuthService& service);

}  // namespace brindlemoor::account
