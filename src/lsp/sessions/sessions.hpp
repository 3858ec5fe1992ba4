#pragma once
// One language server serving one workspace and language: its session record
// and manager, its three stream threads, the writer queue, the framing, the
// JSON-RPC peer and what the server sends and asks.

#include "lsp/sessions/language_server_session.hpp"
#include "lsp/sessions/session_manager.hpp"
