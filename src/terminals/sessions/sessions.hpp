#pragma once
// The running terminals: their registry, the service the rest of the program
// asks, the start and spawn of one, its reader and exit threads, its kept
// output and the answers to its readers, input, restart and rename, the
// global terminal, the saved transcripts, the failures and their snapshots.

#include "terminals/sessions/live_terminal_source.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/session_rename.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_output.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/terminal_session.hpp"
#include "terminals/sessions/terminal_snapshot_json.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "terminals/sessions/transcripts.hpp"
