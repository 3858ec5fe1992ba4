#pragma once
// A credential store that lives only as long as the object: for tests.

#include "platform/credentials/credential_vault.hpp"

#include <map>
#include <mutex>
#include <string>

namespace brindlemoor::platform {

class MemoryCredentialVault final : public CredentialVault {
 public:
  CredentialVaultResult<std::optional<std::string>> read(std::string_view target) override;
  CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) override;
  CredentialVaultResult<void> remove(std::string_view target) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> credentials_;
};

}  // namespace brindlemoor::platform
