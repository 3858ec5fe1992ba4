// A GitHub-bound team's run mirrored onto its project: approving the plan
// starts the card thread, which drives the fake `gh` and stores the cards on
// the team's board; each failure leaves one sentence on the board instead.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/eventually.hpp"
#include "team_agents_support.hpp"
#include "team_commands/board/team_run_github_cards.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

const std::map<std::string, std::string> option_ids = {{"backlog", "opt-backlog"},
                                                       {"ready", "opt-ready"},
                                                       {"in-progress", "opt-progress"},
                                                       {"review", "opt-review"},
                                                       {"done", "opt-done"}};
const std::map<std::string, std::string> option_names = {
    {"backlog", "Backlog"}, {"ready", "Ready"}, {"in-progress", "In Progress"}, {"review", "Review"}, {"done", "Done"}};

// Answers `gh` with the issue address and the item id of the issue whose
// body holds `marker`.
json issue_cases(const std::vector<std::pair<std::string, int>>& markers) {
  json cases = json::array();
  for (const auto& [marker, number] : markers) {
    const std::string url = "https://github.com/acme/docs/issues/" + std::to_string(number);
    cases.push_back({{"when", {"issue", "create"}},
                     {"whenText", {marker}},
                     {"steps", json::array({json{{"stdout", "Creating issue\n" + url + "\n"}}})}});
    cases.push_back(
        {{"when", {"item-add"}},
         {"whenText", {url}},
         {"steps", json::array({json{{"stdout", json{{"id", "PVTI_" + std::to_string(number)}}.dump()}}})}});
  }
  return cases;
}

class TeamRunGitHubCardsTest : public TeamAgentsTest {
 protected:
  TeamRunGitHubCardsTest() {
    brindlemoor::testing::install_fake_agents(bin, {"gh"});
    team.name = "Docs & QA!";
    team.github = teams::TeamGitHubConnection{.enabled = true,
                                              .project_id = "PVT_7",
                                              .project_number = 7,
                                              .project_owner = "acme",
                                              .project_title = "Docs",
                                              .project_url = "https://github.com/orgs/acme/projects/7",
                                              .repository = "acme/docs",
                                              .status_field_id = "F_status",
                                              .status_mapping = option_ids,
                                              .status_names = option_names};
    // Outside every workspace, so that the snapshot does not list it.
    execute(
        "INSERT INTO teams (id, workspace_id, name, description, definition_json, created_at, updated_at) "
        "VALUES (?, NULL, ?, '', '{}', 'c', 'u')",
        team.id, team.name);
  }
  ~TeamRunGitHubCardsTest() override {
    while (state->running_team_runs->size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void record(const json& gh_cases) {
    const json codex = json::array({{{"writeFile", {"docs.md", "docs"}}}});
    std::ofstream(dir / "recording.json") << json{{"codex", codex}, {"gh", {{"cases", gh_cases}}}}.dump();
  }

  std::string stored_run(TeamRunStatus status, const teams::TeamPlan& plan) {
    auto run = teams::insert_team_run(db(), "\n  Write the docs  \nand check them.", team, "w");
    EXPECT_TRUE(run);
    teams::TeamRunUpdate update;
    update.status = status;
    update.plan = std::optional(plan);
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    return run->id;
  }

  static teams::TeamPlan two_items() {
    auto docs = plan_item("docs", {}, worker_id);
    docs.title = "Write docs";
    docs.completion_criteria = {"Pages exist.", "Links work."};
    auto checks = plan_item("checks", {}, tester_id);
    checks.title = "Check docs";
    return plan_of({docs, checks});
  }

  workspaces::TeamBoardSnapshot board() {
    auto loaded = workspaces::load_team_board_items(db(), team.id);
    EXPECT_TRUE(loaded);
    return loaded.value_or(workspaces::TeamBoardSnapshot{});
  }

  std::vector<json> gh_arguments() {
    std::vector<json> found;
    for (auto& line : brindlemoor::testing::read_fake_agent_log(dir / "agents.jsonl")) {
      if (line.value("program", "") == "gh" && line.contains("argv")) found.push_back(std::move(line["argv"]));
    }
    return found;
  }

  teams::TeamSummary team = planning_team(2);
};

TEST_F(TeamRunGitHubCardsTest, ApprovingAPlanCreatesLabelledIssuesAndCardsInOrder) {
  const std::string run_id = stored_run(TeamRunStatus::AwaitingApproval, two_items());
  const std::string marker = "<!-- brindlemoor-run:" + run_id;
  record(issue_cases({{marker + ";work-item:docs", 2}, {marker + ";work-item:checks", 3}, {marker + " -->", 1}}));
  const json snapshot = fixture.answer("phase_seven_approve_team_plan", {{"runId", run_id}});
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  // Fourteen `gh` starts beside the run's workers: a slow machine gets several rounds.
  const auto settled = [&] {
    const auto stored = board();
    return stored.last_synced_at || stored.error;
  };
  bool done = false;
  for (int round = 0; round < 10 && !done; ++round) done = brindlemoor::testing::eventually(settled);
  ASSERT_TRUE(done);

  const std::string short_id = run_id.substr(0, 8);
  const std::string run_labels = "brindlemoor,team:docs-qa,run:" + short_id;
  const auto item_edit = [](int number, const std::string& option) {
    return json{"project", "item-edit",  "--id",     "PVTI_" + std::to_string(number), "--project-id",
                "PVT_7",   "--field-id", "F_status", "--single-select-option-id",      option};
  };
  const auto item_add = [](int number) {
    return json{"project",
                "item-add",
                "7",
                "--owner",
                "acme",
                "--url",
                "https://github.com/acme/docs/issues/" + std::to_string(number),
                "--format",
                "json"};
  };
  const auto label = [](const std::string& text, const std::string& colour) {
    return json{"label", "create", text, "--repo", "acme/docs", "--color", colour, "--force"};
  };
  // The prompt as stored: trimmed at both ends, kept inside.
  const std::string parent_body =
      "Write the docs  \nand check them.\n\n" + marker + " -->\n\nManaged by Brindlemoor team **Docs & QA!**.";
  const std::string docs_body =
      "Do the work.\n\n### Completion criteria\n- Pages exist.\n- Links work.\n\n" + marker + ";work-item:docs -->";
  const std::string checks_body =
      "Do the work.\n\n### Completion criteria\n- It builds.\n\n" + marker + ";work-item:checks -->";
  const std::vector<json> expected = {
      label("brindlemoor", "5FE1B3"),
      label("team:docs-qa", "4B82C3"),
      label("run:" + short_id, "6F42C1"),
      {"issue", "create", "--repo", "acme/docs", "--title", "Write the docs", "--body", parent_body, "--label",
       run_labels},
      item_add(1),
      item_edit(1, "opt-progress"),
      label("worker:builder", "0E8A16"),
      {"issue", "create", "--repo", "acme/docs", "--title", "Write docs", "--body", docs_body, "--label",
       run_labels + ",worker:builder"},
      item_add(2),
      item_edit(2, "opt-ready"),
      label("worker:checker", "0E8A16"),
      {"issue", "create", "--repo", "acme/docs", "--title", "Check docs", "--body", checks_body, "--label",
       run_labels + ",worker:checker"},
      item_add(3),
      item_edit(3, "opt-ready"),
  };
  EXPECT_EQ(gh_arguments(), expected);

  const auto stored = board();
  EXPECT_EQ(stored.error, std::nullopt);
  EXPECT_TRUE(stored.last_synced_at);
  EXPECT_FALSE(stored.syncing);
  ASSERT_EQ(stored.items.size(), 3U);
  // The board's order: highest issue number first.
  const json cards = workspaces::write_team_board<json>(stored)["items"];
  const std::string created_at = cards[0]["githubUpdatedAt"];
  EXPECT_TRUE(created_at.ends_with("Z")) << created_at;
  EXPECT_EQ(cards[2], (json{{"assignee", nullptr},
                            {"body", parent_body},
                            {"column", "in-progress"},
                            {"githubUpdatedAt", created_at},
                            {"id", "PVTI_1"},
                            {"issueNumber", 1},
                            {"labels", {"brindlemoor", "team:docs-qa", "run:" + short_id}},
                            {"pendingSync", false},
                            {"repository", "acme/docs"},
                            {"runId", run_id},
                            {"source", "brindlemoor"},
                            {"teamId", team.id},
                            {"title", "Write the docs"},
                            {"url", "https://github.com/acme/docs/issues/1"}}));
  EXPECT_EQ(cards[1]["column"], "ready");
  EXPECT_EQ(cards[1]["assignee"], "Builder");
  EXPECT_EQ(cards[1]["githubUpdatedAt"], created_at);
  EXPECT_EQ(cards[0]["assignee"], "Checker");
  EXPECT_EQ(cards[0]["labels"].back(), "worker:checker");
}

TEST_F(TeamRunGitHubCardsTest, CardsTheBoardHoldsAreNotCreatedAgain) {
  auto plan = two_items();
  plan.items[1].assignee_member_id = "no-such-member";
  const std::string run_id = stored_run(TeamRunStatus::Executing, plan);
  const std::string marker = "<!-- brindlemoor-run:" + run_id;
  // The card the run was started from, and the docs card of an earlier pass.
  execute(
      "INSERT INTO team_board_items (id, team_id, issue_number, title, body, column_name, run_id, source) VALUES "
      "('started-from', ?, 40, 'Write the docs', 'From the board.', 'in-progress', ?, 'github'), "
      "('earlier-docs', ?, 41, 'Write docs', ?, 'ready', ?, 'brindlemoor')",
      team.id, run_id, team.id, marker + ";work-item:docs -->", run_id);
  record(issue_cases({{marker + ";work-item:checks", 42}}));
  create_team_run_github_cards(*state, run_id);

  const auto arguments = gh_arguments();
  ASSERT_EQ(arguments.size(), 7U);
  EXPECT_EQ(arguments[3][2], "worker:worker");
  EXPECT_EQ(arguments[4][5], "Check docs");
  const auto stored = board();
  EXPECT_EQ(stored.error, std::nullopt);
  ASSERT_EQ(stored.items.size(), 3U);
  EXPECT_EQ(stored.items[0].id, "PVTI_42");
  EXPECT_EQ(stored.items[0].assignee, std::nullopt);
  EXPECT_EQ(stored.items[2].id, "started-from");
}

TEST_F(TeamRunGitHubCardsTest, AFailedPassStoresNoCardAndLeavesOneSentence) {
  const std::filesystem::path empty = dir / "empty";
  std::filesystem::create_directories(empty);
  const struct {
    const char* what;
    std::string path;
    bool without_review;
    json gh_cases;
    std::size_t gh_starts;
  } cases[] = {
      {"no gh on PATH", empty.string(), false, json::array(), 0},
      {"a status mapping without review", "", true, json::array(), 0},
      {"the second item's project item fails", "", false,
       json::array({{{"when", {"item-add"}}, {"whenText", {"issues/3"}}, {"steps", {{{"exit", 1}}}}}}), 13},
  };
  for (const auto& c : cases) {
    execute("DELETE FROM team_board_sync");
    std::filesystem::remove(dir / "agents.jsonl");
    auto plan = two_items();
    team.github->status_mapping = option_ids;
    if (c.without_review) team.github->status_mapping.erase("review");
    const std::string run_id = stored_run(TeamRunStatus::Executing, plan);
    const std::string marker = "<!-- brindlemoor-run:" + run_id;
    json cases_of_gh = c.gh_cases;
    for (const auto& answer :
         issue_cases({{marker + ";work-item:docs", 2}, {marker + ";work-item:checks", 3}, {marker + " -->", 1}})) {
      cases_of_gh.push_back(answer);
    }
    record(cases_of_gh);
    {
      std::optional<brindlemoor::testing::ScopedEnvironment> search_path;
      if (!c.path.empty()) search_path.emplace("PATH", c.path);
      create_team_run_github_cards(*state, run_id);
    }
    const auto stored = board();
    EXPECT_EQ(stored.error,
              "The swarm is running, but its GitHub Project cards could not be created. Sync the board to retry "
              "tracking.")
        << c.what;
    EXPECT_FALSE(stored.syncing) << c.what;
    EXPECT_EQ(stored.last_synced_at, std::nullopt) << c.what;
    EXPECT_TRUE(stored.items.empty()) << c.what;
    EXPECT_EQ(gh_arguments().size(), c.gh_starts) << c.what;
    // The run itself is not touched.
    EXPECT_EQ(teams::load_team_run_record(db(), run_id).value()->status, TeamRunStatus::Executing) << c.what;
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
