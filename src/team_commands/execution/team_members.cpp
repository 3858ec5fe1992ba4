#include "team_commands/execution/team_members.hpp"

#include <algorithm>

namespace brindlemoor::team_commands {

const teams::TeamMember* find_enabled_team_member(const std::vector<teams::TeamMember>& members, std::string_view id) {
  const auto found = std::ranges::find_if(members, [&](const teams::TeamMember& m) { return m.enabled && m.id == id; });
  return found == members.end() ? nullptr : &*found;
}

const teams::TeamMember* find_enabled_orchestrator(const teams::TeamSummary& team) {
  const auto found = std::ranges::find_if(team.members, [](const teams::TeamMember& m) {
    return m.role == teams::TeamMemberRole::Orchestrator && m.enabled;
  });
  return found == team.members.end() ? nullptr : &*found;
}

}  // namespace brindlemoor::team_commands
