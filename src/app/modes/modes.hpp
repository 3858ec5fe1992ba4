#pragma once
// The service modes of the executable: which one a process is, the Gmail,
// remote plug-in and YouTube services, the personal-agent tool bridge, their
// credential store and the profile clean-up task.

#include "app/modes/gmail_mode.hpp"
#include "app/modes/process_mode.hpp"
#include "app/modes/profile_cleanup.hpp"
#include "app/modes/remote_plugin_mode.hpp"
#include "app/modes/tool_bridge.hpp"
#include "app/modes/youtube_tool_service.hpp"
