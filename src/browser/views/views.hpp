#pragma once
// Browser views: the user's and the agents' views held by one manager, their
// navigation state, placement, history and captures, the pages an agent's
// view may open and the executor of agents' browser actions. They are one
// unit because every view, whoever drives it, is made and removed by the
// manager.
//
// Its users outside the browser need only what is included here: the
// manager, its captures, its commands, the agents' browser actions, and the
// profile folders the views leave behind.

#include "browser/views/browser_capture.hpp"
#include "browser/views/browser_manager.hpp"
#include "browser/common/browser_profiles.hpp"
#include "browser/views/browser_view_commands.hpp"
#include "browser/views/native_browser_request.hpp"
