#include "platform/credentials/open_credential_vault.hpp"

#include "platform/credentials/file_credential_vault.hpp"
#include "platform/credentials/secret_service_vault.hpp"

#include <cstdlib>
#include <system_error>

namespace brindlemoor::platform {
namespace {

bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Where the bus library looks when the address variable is unset. Only a bus
// that is really there counts: the library's other fallback would start a
// new bus of its own.
bool has_runtime_bus_socket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!is_set(runtime) || runtime[0] != '/') return false;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

template <class Vault>
CredentialVaultResult<std::unique_ptr<CredentialVault>> as_vault(CredentialVaultResult<std::unique_ptr<Vault>> opened) {
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::unique_ptr<CredentialVault>(std::move(*opened));
}

}  // namespace

CredentialEnvironment credential_environment() {
  CredentialEnvironment environment;
  if (const char* store = std::getenv("BRINDLEMOOR_CREDENTIAL_STORE"); store != nullptr) environment.store = store;
  environment.session_bus = is_set(std::getenv("DBUS_SESSION_BUS_ADDRESS")) || has_runtime_bus_socket();
  return environment;
}

CredentialVaultResult<std::unique_ptr<CredentialVault>> open_credential_vault(
    const std::filesystem::path& data_folder, const CredentialEnvironment& environment) {
  const std::string store = environment.store.value_or("");
  if (store == "file") return as_vault(FileCredentialVault::open(data_folder / credential_folder_name));
  if (!store.empty()) {
    return std::unexpected(CredentialVaultError{CredentialVaultErrorKind::Unavailable,
                                                "BRINDLEMOOR_CREDENTIAL_STORE names no credential store"});
  }
  if (!environment.session_bus) {
    return std::unexpected(CredentialVaultError{
        CredentialVaultErrorKind::Unavailable,
        "no session bus for the Secret Service, and BRINDLEMOOR_CREDENTIAL_STORE is not \"file\""});
  }
  return as_vault(SecretServiceVault::connect());
}

CredentialVaultResult<std::unique_ptr<CredentialVault>> open_credential_vault(
    const std::filesystem::path& data_folder) {
  return open_credential_vault(data_folder, credential_environment());
}

}  // namespace brindlemoor::platform
