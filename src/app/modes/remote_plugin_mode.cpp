#include "app/modes/remote_plugin_mode.hpp"

#include <unistd.h>

#include "app/modes/service_mode_vault.hpp"
#include "connectors/remote_plugins/remote_plugin_bridge.hpp"

namespace brindlemoor::app {

std::optional<std::string> run_remote_plugin_mode(const RemotePluginBridge& bridge) {
  auto vault = open_service_mode_vault();
  if (!vault) return vault.error();
  return connectors::run_remote_plugin_mcp_bridge(**vault, bridge.connection, bridge.endpoint, STDIN_FILENO,
                                                  STDOUT_FILENO);
}

}  // namespace brindlemoor::app
