#include "app/modes/gmail_mode.hpp"

#include <unistd.h>

#include "app/modes/service_mode_vault.hpp"
#include "connectors/google/gmail_mcp_bridge.hpp"

namespace brindlemoor::app {

std::optional<std::string> run_gmail_mode(const GmailBridge& bridge) {
  auto vault = open_service_mode_vault();
  if (!vault) return vault.error();
  return connectors::run_gmail_mcp_bridge(**vault, bridge.connection, bridge.permission_pack, STDIN_FILENO,
                                          STDOUT_FILENO);
}

}  // namespace brindlemoor::app
