#pragma once
// A team run's planning: the orchestrator's thread, prompts, turns and answer
// read into a plan, the plan's schema and checks, why planning failed, and the
// approval and revision of a plan.

#include "team_commands/planning/team_plan_approval.hpp"
#include "team_commands/planning/team_plan_revision.hpp"
