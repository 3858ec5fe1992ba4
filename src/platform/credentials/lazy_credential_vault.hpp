#pragma once
// The credential store of this process, opened when a secret is first read
// or written rather than at start: a machine without a usable store still
// starts, and every call then fails as unavailable until one can be opened.

#include "platform/credentials/credential_vault.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace brindlemoor::platform {

class LazyCredentialVault final : public CredentialVault {
 public:
  explicit LazyCredentialVault(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}

  CredentialVaultResult<std::optional<std::string>> read(std::string_view target) override;
  CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) override;
  CredentialVaultResult<void> remove(std::string_view target) override;

 private:
  CredentialVaultResult<CredentialVault*> opened();

  std::filesystem::path data_folder_;
  std::mutex mutex_;  // guards only the opening
  std::unique_ptr<CredentialVault> vault_;
};

}  // namespace brindlemoor::platform
