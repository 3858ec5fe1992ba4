#include "platform/credentials/lazy_credential_vault.hpp"

#include "platform/credentials/open_credential_vault.hpp"

namespace brindlemoor::platform {

CredentialVaultResult<CredentialVault*> LazyCredentialVault::opened() {
  std::lock_guard lock(mutex_);
  if (!vault_) {
    auto vault = open_credential_vault(data_folder_);
    if (!vault) return std::unexpected(std::move(vault.error()));
    vault_ = std::move(*vault);
  }
  return vault_.get();
}

CredentialVaultResult<std::optional<std::string>> LazyCredentialVault::read(std::string_view target) {
  auto vault = opened();
  if (!vault) return std::unexpected(std::move(vault.error()));
  return (*vault)->read(target);
}

CredentialVaultResult<void> LazyCredentialVault::write(std::string_view target, std::string_view bytes) {
  auto vault = opened();
  if (!vault) return std::unexpected(std::move(vault.error()));
  return (*vault)->write(target, bytes);
}

CredentialVaultResult<void> LazyCredentialVault::remove(std::string_view target) {
  auto vault = opened();
  if (!vault) return std::unexpected(std::move(vault.error()));
  return (*vault)->remove(target);
}

}  // namespace brindlemoor::platform
