#include "teams/team_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brindlemoor::teams {
namespace {

using agents::AgentKind;
using enum TeamValidationError;

const std::string orchestrator_id = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";
const std::string worker_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

TeamSummary valid_team() {
  TeamSummary team;
  team.name = "Alpha";
  team.workspace_id = "w";
  team.policy = TeamPolicy{false, 2, 1, 10};
  TeamMember orchestrator;
  orchestrator.agent = AgentKind::Claude;
  orchestrator.enabled = true;
  orchestrator.id = orchestrator_id;
  orchestrator.name = "Planner";
  orchestrator.role = TeamMemberRole::Orchestrator;
  orchestrator.role_preset = TeamRolePreset::Orchestrator;
  TeamMember worker;
  worker.agent = AgentKind::Codex;
  worker.enabled = true;
  worker.id = worker_id;
  worker.name = "Builder";
  worker.role = TeamMemberRole::Worker;
  worker.role_preset = TeamRolePreset::Generalist;
  worker.sort_order = 1;
  team.members = {orchestrator, worker};
  return team;
}

TEST(TeamValidationTest, AnOrchestratorAndAWorkerPassUnchanged) {
  TeamSummary team = valid_team();
  team.name = "  Alpha  ";
  TeamMember disabled = team.members[1];
  disabled.id = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
  disabled.enabled = false;
  team.members.push_back(disabled);
  const auto validated = validate_team_definition(team);
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->team, team);
  EXPECT_EQ(validated->orchestrator_member_id, orchestrator_id);
  EXPECT_EQ(validated->enabled_worker_ids, std::vector<std::string>{worker_id});
}

TEST(TeamValidationTest, TheFirstBrokenRuleGivesItsKind) {
  using Change = std::function<void(TeamSummary&)>;
  const auto orchestrator = [](TeamSummary& t) -> TeamMember& { return t.members[0]; };
  const auto worker = [](TeamSummary& t) -> TeamMember& { return t.members[1]; };
  const struct {
    const char* what;
    Change change;
    std::optional<TeamValidationError> kind;  // none: it passes
  } cases[] = {
      {"one member", [](TeamSummary& t) { t.members.pop_back(); }, InvalidDefinition},
      {"ten members, all wrong",
       [](TeamSummary& t) {
         t.name.clear();
         t.members.assign(10, TeamMember{});
       },
       TooManyMembers},
      {"80 letters", [](TeamSummary& t) { t.name = std::string(80, 'a'); }, std::nullopt},
      {"81 letters", [](TeamSummary& t) { t.name = std::string(81, 'a'); }, InvalidDefinition},
      {"41 two-byte letters",
       [](TeamSummary& t) {
         t.name.clear();
         for (int i = 0; i < 41; ++i) t.name += "\xc3\xa9";
       },
       InvalidDefinition},
      {"a line break inside", [](TeamSummary& t) { t.name = "a\nb"; }, std::nullopt},
      {"a DEL byte", [](TeamSummary& t) { t.name = "a\x7f"; }, InvalidDefinition},
      {"spaces as description", [](TeamSummary& t) { t.description = "   "; }, std::nullopt},
      {"a long description", [](TeamSummary& t) { t.description = std::string(2001, 'd'); }, InvalidDefinition},
      {"a workspace with a tab", [](TeamSummary& t) { t.workspace_id = "w\t"; }, InvalidDefinition},
      {"a workspace of 257 bytes", [](TeamSummary& t) { t.workspace_id = std::string(257, 'w'); }, InvalidDefinition},
      {"a workspace among spaces", [](TeamSummary& t) { t.workspace_id = " w "; }, std::nullopt},
      {"five workers at once", [](TeamSummary& t) { t.policy.max_concurrent_workers = 5; }, InvalidDefinition},
      {"revision rounds -1", [](TeamSummary& t) { t.policy.max_revision_rounds = -1; }, InvalidDefinition},
      {"21 work items", [](TeamSummary& t) { t.policy.max_work_items = 21; }, InvalidDefinition},
      {"an id in braces", [&](TeamSummary& t) { worker(t).id = "{" + worker_id + "}"; }, std::nullopt},
      {"an id that is no UUID", [&](TeamSummary& t) { worker(t).id = "w1"; }, InvalidDefinition},
      {"the same id twice", [&](TeamSummary& t) { worker(t).id = orchestrator_id; }, DuplicateMemberId},
      {"instructions of 12000 bytes", [&](TeamSummary& t) { worker(t).instructions = std::string(12000, 'i'); },
       std::nullopt},
      {"instructions with NUL", [&](TeamSummary& t) { worker(t).instructions = std::string("a\0b", 3); },
       InvalidDefinition},
      {"sort order 101", [&](TeamSummary& t) { worker(t).sort_order = 101; }, InvalidDefinition},
      {"sort order -1", [&](TeamSummary& t) { worker(t).sort_order = -1; }, InvalidDefinition},
      {"an effort", [&](TeamSummary& t) { worker(t).effort = "high"; }, std::nullopt},
      {"an effort with a dot", [&](TeamSummary& t) { worker(t).effort = "a.b"; }, InvalidDefinition},
      {"a model of 401 bytes", [&](TeamSummary& t) { worker(t).model = std::string(401, 'm'); }, InvalidDefinition},
      {"a provider of spaces", [&](TeamSummary& t) { worker(t).provider_id = "  "; }, InvalidDefinition},
      {"a provider of 120 bytes", [&](TeamSummary& t) { worker(t).provider_id = std::string(120, 'p'); }, std::nullopt},
      {"a worker on gemini", [&](TeamSummary& t) { worker(t).agent = AgentKind::Gemini; }, InvalidWorker},
      {"an orchestrator on aider", [&](TeamSummary& t) { orchestrator(t).agent = AgentKind::Aider; },
       InvalidOrchestrator},
      {"an orchestrator on copilot", [&](TeamSummary& t) { orchestrator(t).agent = AgentKind::Copilot; },
       InvalidOrchestrator},
      {"a worker on copilot", [&](TeamSummary& t) { worker(t).agent = AgentKind::Copilot; }, std::nullopt},
      {"a model goose cannot choose",
       [&](TeamSummary& t) {
         worker(t).agent = AgentKind::Goose;
         worker(t).model = "m";
       },
       InvalidWorker},
      {"a worker as orchestrator preset", [&](TeamSummary& t) { worker(t).role_preset = TeamRolePreset::Orchestrator; },
       InvalidWorker},
      {"an orchestrator as generalist",
       [&](TeamSummary& t) { orchestrator(t).role_preset = TeamRolePreset::Generalist; }, InvalidOrchestrator},
      {"an orchestrator preset on a worker", [&](TeamSummary& t) { orchestrator(t).role = TeamMemberRole::Worker; },
       InvalidWorker},
      {"no orchestrator",
       [&](TeamSummary& t) {
         orchestrator(t).role = TeamMemberRole::Worker;
         orchestrator(t).role_preset = TeamRolePreset::Generalist;
       },
       NoOrchestrator},
      {"a disabled second orchestrator",
       [&](TeamSummary& t) {
         worker(t).role = TeamMemberRole::Orchestrator;
         worker(t).role_preset = TeamRolePreset::Orchestrator;
         worker(t).enabled = false;
       },
       MultipleOrchestrators},
      {"a disabled orchestrator", [&](TeamSummary& t) { orchestrator(t).enabled = false; }, OrchestratorDisabled},
      {"no enabled worker", [&](TeamSummary& t) { worker(t).enabled = false; }, NoEnabledWorker},
  };
  for (const auto& c : cases) {
    TeamSummary team = valid_team();
    c.change(team);
    const auto validated = validate_team_definition(team);
    if (c.kind) {
      ASSERT_FALSE(validated) << c.what;
      EXPECT_EQ(validated.error(), *c.kind) << c.what;
    } else {
      EXPECT_TRUE(validated) << c.what;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::teams
