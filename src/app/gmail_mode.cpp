#include "app/gmail_mode.hpp"

#include <unistd.h>

#include "app/desktop_application.hpp"
#include "connectors/gmail_mcp_bridge.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"

namespace brindlemoor::app {

std::optional<std::string> run_gmail_mode(const GmailBridge& bridge) {
  const std::string storage_unavailable(
      account::product_auth_error_text(account::ProductAuthError::SecureStorage).message);
  const auto data_folder = resolve_data_folder();
  if (!data_folder) return storage_unavailable;
  auto vault = platform::open_credential_vault(*data_folder);
  if (!vault) return storage_unavailable;
  return connectors::run_gmail_mcp_bridge(**vault, bridge.connection, bridge.permission_pack, STDIN_FILENO,
                                          STDOUT_FILENO);
}

}  // namespace brindlemoor::app
