#pragma once
// The conversations agent programs hold in terminals: found in their own
// session stores, resumed, Claude Code's owned sessions and their clean-up,
// Cline's history.

#include "terminals/agent_sessions/claude_cleanup.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
