#pragma once
// Which credential store this process uses, decided once from the environment.

#include "platform/credentials/credential_vault.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brindlemoor::platform {

// The folder of the file store inside the data folder.
inline constexpr std::string_view credential_folder_name = "credentials";

struct CredentialEnvironment {
  std::optional<std::string> store;  // BRINDLEMOOR_CREDENTIAL_STORE
  bool session_bus = false;          // DBUS_SESSION_BUS_ADDRESS set, or $XDG_RUNTIME_DIR/bus present
};

CredentialEnvironment credential_environment();

// BRINDLEMOOR_CREDENTIAL_STORE=file: the file store in <data folder>/credentials.
// Unset or empty: the Secret Service, when a session bus is there and offers
// it. Anything else, and no Secret Service, is an unavailable error: secrets
// are never kept in a place that was not chosen for them.
CredentialVaultResult<std::unique_ptr<CredentialVault>> open_credential_vault(const std::filesystem::path& data_folder,
                                                                              const CredentialEnvironment& environment);

// The same, from this process's environment.
CredentialVaultResult<std::unique_ptr<CredentialVault>> open_credential_vault(const std::filesystem::path& data_folder);

}  // namespace brindlemoor::platform
