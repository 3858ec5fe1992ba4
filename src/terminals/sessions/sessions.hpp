#pragma once
// The running terminals: their registry, the start and spawn of one, its reader
// and exit threads, input, restart and rename, the global terminal, the
// failures and their snapshots.

#include "terminals/sessions/live_terminal_source.hpp"
#include "terminals/sessions/session_rename.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_session.hpp"
#include "terminals/sessions/terminal_snapshot_json.hpp"
#include "terminals/sessions/terminal_start.hpp"
