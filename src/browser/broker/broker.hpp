#pragma once
// The browser broker as the rest of the program sees it: its session
// registry, the running server, its action handler while no browser views
// can be made, and the run worktrees it serves without being told.

#include "browser/broker/browser_actions_unavailable.hpp"
#include "browser/broker/browser_broker.hpp"
#include "browser/broker/browser_broker_server.hpp"
#include "browser/broker/run_worktree_root.hpp"
