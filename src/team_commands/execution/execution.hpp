#pragma once
// Carrying an approved plan out: the waves of workers, their prompts and agent
// turns, the integration worktree, the members still addressed, queued guidance
// and its messages, and resuming a blocked run.

#include "team_commands/execution/agent_turns.hpp"
#include "team_commands/execution/queued_guidance.hpp"
#include "team_commands/execution/team_blocked_runs.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/execution/team_integration_worktree.hpp"
#include "team_commands/execution/team_members.hpp"
#include "team_commands/execution/team_messages.hpp"
