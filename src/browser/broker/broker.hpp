#pragma once
// The browser broker as the rest of the program sees it: its session
// registry, the running server, the stand-in for a missing browser, and the
// worktree a run's previews are confined to.

#include "browser/broker/browser_actions_unavailable.hpp"
#include "browser/broker/browser_broker.hpp"
#include "browser/broker/browser_broker_server.hpp"
#include "browser/broker/run_worktree_root.hpp"
