#pragma once
// A valid team of an orchestrator, two enabled workers and a disabled one,
// and plans for it to vary.

#include <string>
#include <vector>

#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands::test {

inline const std::string orchestrator_id = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";
inline const std::string worker_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline const std::string tester_id = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
inline const std::string disabled_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

inline teams::TeamMember team_member(std::string id, std::string name, teams::TeamMemberRole role,
                                     teams::TeamRolePreset preset, bool enabled) {
  teams::TeamMember member;
  member.agent = role == teams::TeamMemberRole::Orchestrator ? agents::AgentKind::Claude : agents::AgentKind::Codex;
  member.enabled = enabled;
  member.id = std::move(id);
  member.name = std::move(name);
  member.role = role;
  member.role_preset = preset;
  return member;
}

inline teams::TeamSummary planning_team(std::int64_t max_work_items = 20) {
  using enum teams::TeamMemberRole;
  using teams::TeamRolePreset;
  teams::TeamSummary team;
  team.id = "team-1";
  team.name = "Alpha";
  team.description = "Builds things.";
  team.workspace_id = "w";
  team.policy = teams::TeamPolicy{false, 2, 1, max_work_items};
  team.members = {team_member(orchestrator_id, "Planner", Orchestrator, TeamRolePreset::Orchestrator, true),
                  team_member(worker_id, "Builder", Worker, TeamRolePreset::Backend, true),
                  team_member(tester_id, "Checker", Worker, TeamRolePreset::TestEngineer, true),
                  team_member(disabled_id, "Resting", Worker, TeamRolePreset::Generalist, false)};
  team.members[0].instructions = "Plan the work.";
  return team;
}

inline teams::TeamPlanWorkItem plan_item(std::string id, std::vector<std::string> depends_on = {},
                                         std::string assignee = worker_id) {
  teams::TeamPlanWorkItem item;
  item.assignee_member_id = std::move(assignee);
  item.completion_criteria = {"It builds."};
  item.depends_on = std::move(depends_on);
  item.file_hints = {"src/a.cpp"};
  item.id = std::move(id);
  item.instructions = "Do the work.";
  item.title = "Work";
  item.user_review_criteria = {"Read the diff."};
  return item;
}

inline teams::TeamPlan plan_of(std::vector<teams::TeamPlanWorkItem> items) {
  return teams::TeamPlan{std::move(items), "The plan."};
}

// `count` independent items named i0, i1, ...
inline teams::TeamPlan plan_of_size(std::size_t count) {
  std::vector<teams::TeamPlanWorkItem> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(plan_item("i" + std::to_string(i)));
  return plan_of(std::move(items));
}

}  // namespace brindlemoor::team_commands::test
