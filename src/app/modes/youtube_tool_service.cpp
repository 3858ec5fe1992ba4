#include "app/modes/youtube_tool_service.hpp"

#include "app/startup/desktop_application.hpp"
#include "connectors/youtube/youtube_tool_server.hpp"
#include "platform/credentials/open_credential_vault.hpp"

namespace brindlemoor::app {

void run_youtube_tool_service(const YoutubeToolBridge& bridge, int input, int output) {
  const auto data_folder = resolve_data_folder();
  if (!data_folder) return;
  auto vault = platform::open_credential_vault(*data_folder);
  if (!vault) return;
  connectors::run_youtube_tool_bridge(**vault,
                                      {.connection = bridge.connection,
                                       .channel = bridge.channel,
                                       .permission_pack = bridge.permission_pack,
                                       .root = bridge.root},
                                      input, output);
}

}  // namespace brindlemoor::app
