// Records that are written by the same field table they are read with: what
// one writes, the other reads back equal, whatever the members hold.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/request_records.hpp"
#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/runtime_preferences.hpp"
#include "support/json/json_reader.hpp"
#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/records/result_reference.hpp"
#include "workspaces/records/terminal_profiles.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/records/workspace_tabs.hpp"

namespace brindlemoor::record_tables {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct RoundTrip {
  std::string name;
  std::function<::testing::AssertionResult()> check;
};

// Written as text, parsed again and read: equal to what was written.
template <class R>
RoundTrip round_trip(std::string name, R record) {
  return {std::move(name), [record]() -> ::testing::AssertionResult {
            const std::string text = support::write_record<ordered_json>(record).dump();
            R read{};
            if (auto result = support::detail::read_value(json::parse(text), read); !result) {
              return ::testing::AssertionFailure() << result.error() << " reading " << text;
            }
            if (!(read == record)) return ::testing::AssertionFailure() << "read back differs from " << text;
            return ::testing::AssertionSuccess();
          }};
}

teams::TeamMember member(std::string id, bool with_options) {
  teams::TeamMember m;
  m.agent = agents::AgentKind::Claude;
  m.enabled = true;
  m.id = std::move(id);
  m.instructions = "Review \"every\" change\n";
  m.name = "Reviewer";
  m.role = teams::TeamMemberRole::Orchestrator;
  m.role_preset = teams::TeamRolePreset::TestEngineer;
  m.sort_order = 100;
  if (with_options) {
    m.effort = "high";
    m.model = "model-7";
    m.plugin_ids = {"p1", "p2"};
    m.provider_id = "local";
    m.skill_ids = {"s1"};
  }
  return m;
}

teams::TeamSummary team(bool with_github) {
  teams::TeamSummary t;
  t.created_at = "2026-01-02T03:04:05Z";
  t.description = "ünïcödé";
  t.id = "team-1";
  t.members = {member("m1", true), member("m2", false)};
  t.name = "Crew";
  t.policy = {true, 3, 2, 9};
  t.updated_at = "2026-01-02T03:04:06Z";
  t.workspace_id = "ws-1";
  if (with_github) {
    teams::TeamGitHubConnection g;
    g.enabled = true;
    g.project_id = "P_1";
    g.project_number = 12;
    g.project_owner = "owner";
    g.project_title = "Board";
    g.project_url = "https://example.invalid/p/12";
    g.repository = "owner/repo";
    g.status_field_id = "F_1";
    g.status_mapping = {{"todo", "o1"}, {"done", "o2"}};
    g.status_names = {{"o1", "Todo"}, {"o2", "Done"}};
    t.github = std::move(g);
  }
  return t;
}

teams::TeamRunSummary team_run(bool settled) {
  teams::TeamRunSummary run;
  run.created_at = "2026-01-02T03:04:05Z";
  run.id = "run-1";
  run.prompt = "Build it";
  run.revision_round = 1;
  run.status = teams::TeamRunStatus::AwaitingReview;
  run.team = team(settled);
  run.team_id = "team-1";
  run.updated_at = "2026-01-02T03:04:07Z";
  run.workspace_id = "ws-1";
  if (settled) {
    run.completed_at = "2026-01-02T04:00:00Z";
    run.error = "stopped";
    run.final_summary = "done";
    run.integration_base_commit = "abc123";
    run.integration_worktree_path = "/tmp/w";
    run.orchestrator_agent_run_id = "agent-run-1";
    teams::TeamPlanWorkItem item;
    item.assignee_member_id = "m2";
    item.completion_criteria = {"tests pass"};
    item.depends_on = {"w0"};
    item.file_hints = {"src/a.cpp"};
    item.id = "w1";
    item.instructions = "Do it";
    item.title = "First";
    item.user_review_criteria = {"looks right"};
    run.plan = teams::TeamPlan{{item}, "One item"};
    teams::TeamWorkItemSummary work;
    work.assignee_member_id = "m2";
    work.agent_run_id = "agent-run-2";
    work.id = "w1";
    work.finished_at = "2026-01-02T03:30:00Z";
    work.started_at = "2026-01-02T03:10:00Z";
    work.status = teams::TeamWorkItemStatus::Completed;
    work.summary = "ok";
    work.title = "First";
    run.work_items = {work, teams::TeamWorkItemSummary{}};
    teams::TeamOrchestratorMessage sent;
    sent.created_at = "2026-01-02T03:20:00Z";
    sent.delivered_at = "2026-01-02T03:21:00Z";
    sent.delivery = teams::TeamMessageDelivery::Immediate;
    sent.id = "msg-1";
    sent.message = "Hurry";
    sent.status = teams::TeamOrchestratorMessageStatus::Delivered;
    sent.target_member_id = "m2";
    run.orchestrator_messages = {sent, teams::TeamOrchestratorMessage{}};
  }
  return run;
}

workspaces::WorkspaceSummary workspace(bool full) {
  using namespace workspaces;
  WorkspaceSummary summary;
  summary.active_tab_id = "tab-1";
  summary.branch = "main";
  summary.dirty_files = 4;
  summary.head_commit = "abc";
  summary.id = "ws-1";
  summary.is_git_repository = true;
  summary.name = "Home";
  summary.path = "/home/u/p";
  if (!full) return summary;
  summary.project_id = "project-1";
  summary.repository_path = "/home/u/p";
  summary.pane_layout = WorkspacePaneLayout{
      "pane-2", WorkspacePaneNode{WorkspacePaneSplit{
                    {WorkspacePaneNode{WorkspacePaneLeaf{"tab-1", "pane-1", {"tab-1", "tab-2"}}},
                     WorkspacePaneNode{WorkspacePaneLeaf{std::nullopt, "pane-2", {}}}},
                    WorkspacePaneDirection::vertical, "split-1", 0.25}}};
  TerminalProfile shell;
  shell.id = "t1";
  shell.kind = TerminalProfileKind::powershell;
  shell.name = "Shell";
  TerminalProfile agent = shell;
  agent.id = "t2";
  agent.kind = TerminalProfileKind::claude;
  agent.name_source = TerminalNameSource::manual;
  agent.effort = "low";
  agent.model = "m";
  agent.permission_mode = AgentPermissionMode::yolo;
  agent.profile_id = "profile-9";
  TerminalTab terminals{"t1", "tab-1", TerminalTabLayout::split_vertical, "Terminals", {shell, agent},
                        TerminalGridSizes{{0.5, 0.5}, {1}, std::vector<TerminalPaneBounds>{{"t1", 0, 0, 0.5, 1}}},
                        TerminalTabViewMode::threads};
  summary.tabs = {WorkspaceTab{terminals},
                  WorkspaceTab{TerminalTab{"", "tab-0", TerminalTabLayout::grid, "Empty", {}, std::nullopt,
                                           std::nullopt}},
                  WorkspaceTab{BrowserTab{"tab-2", "Docs", "http://127.0.0.1:3000/", BrowserTabViewport::mobile}},
                  WorkspaceTab{BrowserTab{"tab-3", "Docs", "about:blank", std::nullopt}},
                  WorkspaceTab{EditorTab{"tab-4", "a.cpp", "src/a.cpp", "thread-1", EditorTabViewMode::split}},
                  WorkspaceTab{EditorTab{"tab-5", "b.cpp", "src/b.cpp", std::nullopt, EditorTabViewMode::source}},
                  WorkspaceTab{ResultTab{"tab-6", "Run", ResultTabPanel::changes,
                                         WorkspaceResultReference{TaskResultReference{"task-1"}}}},
                  WorkspaceTab{ResultTab{"tab-7", "Routine", ResultTabPanel::thread,
                                         WorkspaceResultReference{RoutineResultReference{"r-1", std::nullopt}}}},
                  WorkspaceTab{ResultTab{"tab-8", "Routine run", ResultTabPanel::overview,
                                         WorkspaceResultReference{RoutineResultReference{"r-1", "rr-1"}}}}};
  return summary;
}

storage::RuntimePreferences preferences() {
  auto p = storage::default_runtime_preferences_record();
  p.keep_inactive_workspaces_running = true;
  p.blackbox.excluded_workspace_ids = {"ws-1"};
  p.blackbox.retention_days = 30;
  storage::LocalModelProvider provider;
  provider.api_key_environment = "KEY";
  provider.base_url = "http://127.0.0.1:11434";
  provider.id = "local";
  provider.kind = storage::LocalModelProviderKind::OpenaiCompatible;
  provider.model_prefix = "l/";
  storage::LocalModelConfiguration model;
  model.capabilities = {storage::LocalModelCapability::Tools, storage::LocalModelCapability::Chat};
  model.context_window = 8192;
  model.id = "m";
  model.name = "M";
  provider.models = {model, storage::LocalModelConfiguration{}};
  p.model_providers = {provider};
  storage::CustomTerminalProfile custom;
  custom.args = {"-l"};
  custom.command = "bash";
  custom.environment = {{"B", "2"}, {"A", "1"}};
  custom.icon = storage::TerminalProfileIcon::Linux;
  custom.id = "c1";
  custom.name = "Bash";
  p.terminal.custom_profiles = {custom};
  storage::TerminalQuickCommand quick;
  quick.command = "make";
  quick.id = "q1";
  quick.mode = storage::QuickCommandMode::Run;
  quick.name = "Make";
  quick.shortcut = "Ctrl+M";
  p.terminal.quick_commands = {quick, storage::TerminalQuickCommand{}};
  p.terminal.line_height = 1.25;
  return p;
}

TEST(RecordTables, WhatATableWritesItsReaderReadsBackEqual) {
  const std::vector<RoundTrip> cases = {
      round_trip("team member with every option", member("m1", true)),
      round_trip("team member without options", member("m2", false)),
      round_trip("team without a board", team(false)),
      round_trip("team with a board", team(true)),
      round_trip("team plan", *team_run(true).plan),
      round_trip("work item", team_run(true).work_items.front()),
      round_trip("message with a target", team_run(true).orchestrator_messages.front()),
      round_trip("message without a target", teams::TeamOrchestratorMessage{}),
      round_trip("team run just started", team_run(false)),
      round_trip("team run settled", team_run(true)),
      round_trip("workspace without layout or tabs", workspace(false)),
      round_trip("workspace with layout and every kind of tab", workspace(true)),
      round_trip("default settings", storage::default_runtime_preferences_record()),
      round_trip("settings with every list filled", preferences()),
      round_trip("editor draft without a base", files::EditorDraft{"ws-1", "src/a.cpp", "int main() {}\n", {}, {}, 7}),
      round_trip("editor draft with a base",
                 files::EditorDraft{"ws-1", "a.txt", "", "sha256:00", 18446744073709551615ULL, 0}),
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check()) << c.name;
}

// A none that a record leaves out is absent from the text, not null; one it
// keeps is null.
TEST(RecordTables, LeavesOutOnlyTheNonesItsRecordLeavesOut) {
  const auto message = support::write_record<ordered_json>(teams::TeamOrchestratorMessage{});
  EXPECT_FALSE(message.contains("targetMemberId"));
  EXPECT_TRUE(message.at("deliveredAt").is_null());
  const auto summary = support::write_record<ordered_json>(workspace(false));
  EXPECT_FALSE(summary.contains("paneLayout"));
  EXPECT_FALSE(summary.contains("projectId"));
  EXPECT_TRUE(summary.at("repositoryPath").is_null());
}

}  // namespace
}  // namespace brindlemoor::record_tables
