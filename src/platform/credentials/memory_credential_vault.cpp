#include "platform/credentials/memory_credential_vault.hpp"

namespace brindlemoor::platform {

CredentialVaultResult<std::optional<std::string>> MemoryCredentialVault::read(std::string_view target) {
  const std::lock_guard lock(mutex_);
  const auto found = credentials_.find(target);
  if (found == credentials_.end()) return std::optional<std::string>{};
  return found->second;
}

CredentialVaultResult<void> MemoryCredentialVault::write(std::string_view target, std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  credentials_.insert_or_assign(std::string(target), std::string(bytes));
  return {};
}

CredentialVaultResult<void> MemoryCredentialVault::remove(std::string_view target) {
  const std::lock_guard lock(mutex_);
  if (const auto found = credentials_.find(target); found != credentials_.end()) credentials_.erase(found);
  return {};
}

}  // namespace brindlemoor::platform
