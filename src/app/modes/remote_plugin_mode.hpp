#pragma once
// The remote plug-in service modes: the bridge run with the credential store
// the desktop application uses, without the database or a window.

#include <optional>
#include <string>

#include "app/modes/process_mode.hpp"

namespace brindlemoor::app {

// The line written to standard error before a failed bridge ends.
inline constexpr std::string_view remote_plugin_failure_prefix = "Brindlemoor remote OAuth MCP: ";

// Serves standard input and output; none after a normal end, else the
// sentence that ended the bridge.
std::optional<std::string> run_remote_plugin_mode(const RemotePluginBridge& bridge);

}  // namespace brindlemoor::app
