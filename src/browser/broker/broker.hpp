#pragma once
// The browser broker: the server on 127.0.0.1 that agents' browser tools
// reach with a bearer token, its state file, the checked actions, the session
// registry, previews of a session's folder and a run's worktree root. It is
// one unit because the sessions it registers, the server that answers them
// and the actions it hands on all hang on one started broker: its port, its
// two secrets and its handler, fixed at its start.
//
// Its users outside the browser need only what is included here: the
// registry, the running server, the handler while no browser views can be
// made, and the run worktrees it serves without being told.

#include "browser/broker/browser_actions_unavailable.hpp"
#include "browser/broker/browser_broker.hpp"
#include "browser/broker/browser_broker_server.hpp"
#include "browser/broker/run_worktree_root.hpp"
