#pragma once
// The bridge from the browser tool server to the browser broker: a checked
// tool call goes in, the broker's answer comes back.

#include "browser/bridge/browser_bridge.hpp"
#include "browser/bridge/browser_tool_call.hpp"
