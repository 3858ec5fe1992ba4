#pragma once
// The one check of a team before it is stored or run: the first rule it
// breaks, or the team with its orchestrator and enabled workers named.
// Nothing is trimmed or rewritten; callers trim the name and description.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "teams/team_records.hpp"

namespace brindlemoor::teams {

// Numbered within the kinds that plan validation shares; the missing numbers
// are plan validation's own.
enum class TeamValidationError : std::uint8_t {
  InvalidDefinition = 0,  // too few members, or a field outside its bounds
  DuplicateMemberId = 2,
  NoOrchestrator = 4,
  MultipleOrchestrators = 5,
  OrchestratorDisabled = 6,
  NoEnabledWorker = 7,
  InvalidOrchestrator = 8,  // an agent, setting or preset an orchestrator may not have
  InvalidWorker = 9,        // the same for a worker
  TooManyMembers = 10,
};

struct ValidatedTeam {
  TeamSummary team;  // an unchanged copy of the input
  std::string orchestrator_member_id;
  std::vector<std::string> enabled_worker_ids;  // in member order; never empty
};

TeamSummary clone_team_summary(const TeamSummary& team);

std::expected<ValidatedTeam, TeamValidationError> validate_team_definition(const TeamSummary& team);

}  // namespace brindlemoor::teams
