#pragma once
// The one client of the Codex application server, its connection and messages.

#include "agents/codex/codex_app_server.hpp"
#include "agents/codex/codex_app_server_messages.hpp"
