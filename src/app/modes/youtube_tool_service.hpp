#pragma once
// The YouTube service mode: the tool server for one connected channel,
// with the credential store that the desktop application uses.

#include "app/modes/process_mode.hpp"

namespace brindlemoor::app {

// Serves until `input` ends; a data folder or credential store that cannot
// be reached ends it at once, silently.
void run_youtube_tool_service(const YoutubeToolBridge& bridge, int input, int output);

}  // namespace brindlemoor::app
