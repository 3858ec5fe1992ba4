#pragma once
// What a team worker is told for one approved work item: the team, the
// overall goal, its role, the item and how to finish. Values go in exactly
// as stored, neither trimmed nor escaped.

#include <string>
#include <string_view>

#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

std::string build_worker_prompt(std::string_view team_name, std::string_view run_prompt,
                                const teams::TeamMember& assignee, const teams::TeamWorkItemSummary& item);

}  // namespace brindlemoor::team_commands
