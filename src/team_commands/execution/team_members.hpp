#pragma once
// Finding the members of a run's frozen team that may still be addressed:
// only enabled members plan, work or receive guidance.

#include <string_view>
#include <vector>

#include "teams/team_records.hpp"

namespace brindlemoor::team_commands {

// The first enabled member whose id equals `id` byte for byte.
const teams::TeamMember* find_enabled_team_member(const std::vector<teams::TeamMember>& members, std::string_view id);

// The first enabled member in the orchestrator's role.
const teams::TeamMember* find_enabled_orchestrator(const teams::TeamSummary& team);

}  // namespace brindlemoor::team_commands
