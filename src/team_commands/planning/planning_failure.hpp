#pragma once
// Why a planning run ended without a plan, with the sentence the run keeps
// as its error.

#include <cstdint>
#include <string_view>

#include "team_commands/planning/team_plan_checks.hpp"

namespace brindlemoor::team_commands {

enum class PlanningFailure : std::uint8_t {
  Unreadable,  // the five: the repaired answer was rejected again
  Assignee,
  Graph,
  Empty,
  Limit,
  OrchestratorIncomplete,  // not launched, not ended in time, or ended other than completed
  TooLarge,                // the prompt with the orchestrator's skills passes its limit
  Storage,
  Cancelled,  // before the repair round
  Other,
};

std::string_view planning_failure_text(PlanningFailure failure);

// The failure of a repaired answer that was rejected again.
PlanningFailure planning_failure_of(PlanRejectionCategory category);

}  // namespace brindlemoor::team_commands
