#pragma once
// Credentials in the desktop's Secret Service (the keyring), reached over the
// session bus through libsecret.

#include "platform/credentials/credential_vault.hpp"

#include <memory>

namespace brindlemoor::platform {

class SecretServiceVault final : public CredentialVault {
 public:
  // Connects to the Secret Service of the session bus and opens a session
  // with it, so that a bus without the service is found out here rather
  // than at the first secret. Fails as unavailable.
  static CredentialVaultResult<std::unique_ptr<SecretServiceVault>> connect();

  ~SecretServiceVault() override;
  SecretServiceVault(const SecretServiceVault&) = delete;
  SecretServiceVault& operator=(const SecretServiceVault&) = delete;

  CredentialVaultResult<std::optional<std::string>> read(std::string_view target) override;
  // Stores into the default collection, replacing the item of the same target.
  CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) override;
  CredentialVaultResult<void> remove(std::string_view target) override;

 private:
  struct Connection;  // keeps the library's types out of this header
  explicit SecretServiceVault(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
};

}  // namespace brindlemoor::platform
