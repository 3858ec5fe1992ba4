#include "companion/views/companion_projections.hpp"

#include "support/json/json_reader.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(CleanDisplayText, DropsEscapesCarriageReturnsAndControls) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[1;32mdone", "done"},
      {"ok\x1b[0", "ok"},
      {"a\r\nb\fc\td\x7f", "a\nbc\td"},
      {"\x1b]0;title\x07rest", "itlerest"},
      {"caf\xc3\xa9 \xc2\x85", "caf\xc3\xa9 \xc2\x85"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_text(c.in), c.out) << c.in;
}

workspaces::TerminalProfile shown_terminal(std::string id, std::string name) {
  workspaces::TerminalProfile profile;
  profile.id = std::move(id);
  profile.kind = workspaces::TerminalProfileKind::git_bash;
  profile.name = std::move(name);
  return profile;
}

workspaces::WorkspaceTab terminal_tab(std::string id, std::string name,
                                      std::vector<workspaces::TerminalProfile> terminals) {
  workspaces::TerminalTab tab;
  tab.id = std::move(id);
  tab.name = std::move(name);
  tab.terminals = std::move(terminals);
  return {tab};
}

workspaces::WorkspaceSummary workspace_with(std::string id, std::vector<workspaces::WorkspaceTab> tabs) {
  workspaces::WorkspaceSummary workspace;
  workspace.id = std::move(id);
  workspace.tabs = std::move(tabs);
  return workspace;
}

// A live terminal as the snapshot writes it.
json live(std::string id, std::string workspace_id, std::string kind, std::string name,
          workspaces::TerminalSessionStatus status) {
  return support::write_record<json>(workspaces::TerminalSessionFacts{.id = std::move(id),
                                                                      .kind = std::move(kind),
                                                                      .name = std::move(name),
                                                                      .pid = std::nullopt,
                                                                      .status = status,
                                                                      .workspace_id = std::move(workspace_id)});
}

workspaces::DesktopSnapshot desktop_with_terminals() {
  using enum workspaces::TerminalSessionStatus;
  workspaces::DesktopSnapshot desktop;
  workspaces::BrowserTab page;
  page.id = "tab2";
  desktop.workspaces = {
      workspace_with(
          "w1",
          {terminal_tab("tab1", "Terminals", {shown_terminal("t1", "Bash 1"), shown_terminal("gone", "Old")}), {page}}),
      workspace_with("", {terminal_tab("tab3", "", {shown_terminal("t1", "")})})};
  desktop.terminals = {live("t1", "w1", "git-bash", "Bash 1", running),
                       live("a1", "agent-run:agent-run:r1", "codex", "Codex", unavailable),
                       live("a2", "agent-run:r9", "codex", "Codex", exited), json::parse(R"({"id":"t1"})")};
  runs::AgentTask task;
  task.id = "task";
  task.workspace_id = "w1";
  task.runs.emplace_back();
  task.runs.back().id = "r1";
  desktop.tasks = workspaces::SharedTaskList({task});
  return desktop;
}

json written(const std::vector<CompanionTerminal>& entries) {
  json out = json::array();
  for (const auto& entry : entries) out.push_back(support::write_record<json>(entry));
  return out;
}

TEST(CompanionTerminalEntries, PlaceTabTerminalsThenAgentRunTerminalsUnderTheirTask) {
  const auto entries = written(companion_terminal_entries(desktop_with_terminals()));
  ASSERT_EQ(entries.size(), 5U) << entries.dump();
  EXPECT_EQ(entries[0], json::parse(R"({"id":"t1","kind":"git-bash","name":"Bash 1","status":"running","tabId":"tab1",
                                       "tabName":"Terminals","workspaceId":"w1"})"));
  EXPECT_EQ(entries[1]["status"], "unavailable");
  // The workspace without an id shows the live terminal of no workspace.
  EXPECT_EQ(entries[2]["workspaceId"], "");
  EXPECT_EQ(entries[2]["status"], "unavailable");
  EXPECT_EQ(entries[3], json::parse(R"({"id":"a1","kind":"codex","name":"Codex","status":"unavailable","tabId":"r1",
                                       "tabName":"Agent task","workspaceId":"w1"})"));
  EXPECT_EQ(entries[4]["workspaceId"], "agent-run:r9");
  EXPECT_EQ(entries[4]["tabId"], "r9");
  EXPECT_EQ(entries[4]["status"], "exited");
}

TEST(CompanionTeamRunSummary, CountsWorkItemsAndNeedsAPlanToNeedApproval) {
  using enum teams::TeamWorkItemStatus;
  teams::TeamRunSummary run;
  run.id = "r";
  run.status = teams::TeamRunStatus::AwaitingApproval;
  run.team.name = "Core";
  for (const auto status : {Completed, Blocked, Failed, Running, Queued, Cancelled}) {
    run.work_items.emplace_back();
    run.work_items.back().status = status;
  }
  const auto summary = companion_team_run_summary(run);
  EXPECT_EQ(summary["workItems"], json::parse(R"({"completed":1,"failed":2,"running":1,"total":6})"));
  EXPECT_EQ(summary["needsApproval"], false);
  EXPECT_EQ(summary["planSummary"], nullptr);
  EXPECT_EQ(summary["teamName"], "Core");
  auto planned = run;
  planned.plan = teams::TeamPlan{.items = {}, .summary = "Split it."};
  EXPECT_EQ(companion_team_run_summary(planned)["needsApproval"], true);
  EXPECT_EQ(companion_team_run_summary(planned)["planSummary"], "Split it.");
  planned.status = teams::TeamRunStatus::Executing;
  EXPECT_EQ(companion_team_run_summary(planned)["needsApproval"], false);
  EXPECT_EQ(
      companion_team_run_summary(teams::TeamRunSummary{}),
      json::parse(R"({"id":"","needsApproval":false,"planSummary":null,"prompt":"","status":"planning","teamId":"",
                            "teamName":"","updatedAt":"","workItems":{"completed":0,"failed":0,"running":0,"total":0},
                            "workspaceId":""})"));
  teams::TeamMember member;
  member.id = "m";
  member.sort_order = 2;
  member.role = teams::TeamMemberRole::Worker;
  member.role_preset = teams::TeamRolePreset::TestEngineer;
  EXPECT_EQ(companion_team_member(member),
            json::parse(R"({"agent":"codex","enabled":false,"id":"m","name":"","role":"worker",
                            "rolePreset":"test-engineer","sortOrder":2})"));
}

}  // namespace
}  // namespace brindlemoor::companion
