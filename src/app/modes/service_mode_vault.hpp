#pragma once
// The credential store of a service mode: opened as the desktop application
// opens it (the same data folder rule and store choice), without the
// database or a window.

#include <expected>
#include <memory>
#include <string>

#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::app {

// The store, or the secure-storage sentence a bridge ends with.
std::expected<std::unique_ptr<platform::CredentialVault>, std::string> open_service_mode_vault();

}  // namespace brindlemoor::app
