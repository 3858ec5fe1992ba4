// Process entry: the desktop application, or one of the service programs that
// agents and the application start with an option word. Every service mode
// ends with status 0, whatever happened.

#include "app/modes/gmail_mode.hpp"
#include "app/modes/process_mode.hpp"
#include "app/modes/profile_cleanup.hpp"
#include "app/modes/remote_plugin_mode.hpp"
#include "app/modes/tool_bridge.hpp"
#include "app/modes/youtube_tool_service.hpp"
#include "app/startup/desktop_application.hpp"
#include "browser/tool_server/browser_tool_server.hpp"
#include "personal_agents/tools/agent_tool_catalogue.hpp"

#include <csignal>
#include <iostream>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

using namespace brindlemoor::app;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

int run_service(const ProcessMode& mode) {
  // An agent that closes its end must not kill the bridge with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto* bridge = std::get_if<PersonalAgentToolBridge>(&mode)) {
    run_personal_agent_tool_bridge(bridge->port, bridge->token, STDIN_FILENO, STDOUT_FILENO,
                                   brindlemoor::personal_agents::build_personal_agent_mcp_tool_schemas().dump());
  } else if (std::holds_alternative<BrowserToolBridge>(mode)) {
    brindlemoor::browser::run_browser_tool_server(STDIN_FILENO, STDOUT_FILENO);
  } else if (const auto* youtube = std::get_if<YoutubeToolBridge>(&mode)) {
    run_youtube_tool_service(*youtube, STDIN_FILENO, STDOUT_FILENO);
  } else if (const auto* cleanup = std::get_if<ProfileCleanup>(&mode)) {
    run_profile_cleanup(cleanup->parent_pid, cleanup->data_folder, cleanup->run_id, std::cerr);
  } else if (const auto* gmail = std::get_if<GmailBridge>(&mode)) {
    if (auto failure = run_gmail_mode(*gmail)) std::cerr << gmail_failure_prefix << *failure << '\n';
  } else if (const auto* remote = std::get_if<RemotePluginBridge>(&mode)) {
    if (auto failure = run_remote_plugin_mode(*remote)) std::cerr << remote_plugin_failure_prefix << *failure << '\n';
  }
  // The modes whose services are not part of this program yet end as a refusal does.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const ProcessMode mode = choose_process_mode(arguments, environment);
  if (std::holds_alternative<DesktopMode>(mode)) return run_desktop_application(std::move(arguments));
  return run_service(mode);
}
