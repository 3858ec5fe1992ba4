#pragma once
// The browser views as the rest of the program sees them: the manager, its
// captures, its commands, the agents' browser actions, and the profile
// folders the views leave behind.

#include "browser/views/browser_capture.hpp"
#include "browser/views/browser_manager.hpp"
#include "browser/common/browser_profiles.hpp"
#include "browser/views/browser_view_commands.hpp"
#include "browser/views/native_browser_request.hpp"
