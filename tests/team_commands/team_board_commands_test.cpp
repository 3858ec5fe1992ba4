// The four team board commands against the fake `gh`: a refresh mirrors the
// project's listing, a move pushes its column or leaves it in the outbox,
// and a card starts a team run or is dismissed. What the commands stored is
// read back from the database.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <compare>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/tables/team_definition.hpp"
#include "team_agents_support.hpp"
#include "team_commands/board/team_board_checks.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_store.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

const json invalid_state{{"code", "INVALID_STATE"},
                         {"message", "The agent run is not in a valid state for this operation."}};
const json operation_failed{{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}};
const std::string refused_sentence =
    "GitHub Project synchronization could not be completed. Check Projects access and try again.";

const std::string synced_id = "5d1e6a0c-3f7b-4c2e-9a8d-1b2c3d4e5f60";
const std::string plain_id = "0b7c1e2d-4a5f-4e6d-8c9b-a1b2c3d4e5f6";

json listed(const std::string& id, const std::string& title, const std::string& status, json content = json::object()) {
  content["title"] = title;
  return {{"id", id}, {"status", status}, {"content", std::move(content)}};
}

json listing_case(const json& elements) {
  return {{"when", {"item-list"}}, {"steps", json::array({json{{"stdout", json{{"items", elements}}.dump()}}})}};
}

json failing_edit_case(const std::string& item_id) {
  return {{"when", {"item-edit"}}, {"whenText", {item_id}}, {"steps", json::array({json{{"exit", 1}}})}};
}

class TeamBoardCommandsTest : public TeamAgentsTest {
 protected:
  TeamBoardCommandsTest() {
    brindlemoor::testing::install_fake_agents(bin, {"gh"});
    synced = planning_team();
    synced.id = synced_id;
    synced.name = "Synced";
    synced.github = teams::TeamGitHubConnection{.enabled = true,
                                                .project_id = "PVT_7",
                                                .project_number = 7,
                                                .project_owner = "acme",
                                                .project_title = "Tools",
                                                .project_url = "https://github.com/orgs/acme/projects/7",
                                                .repository = "acme/tools",
                                                .status_field_id = "F_status",
                                                .status_mapping = {{"backlog", "opt-backlog"},
                                                                   {"ready", "opt-ready"},
                                                                   {"in-progress", "opt-progress"},
                                                                   {"review", "opt-review"},
                                                                   {"done", "opt-done"}},
                                                .status_names = {{"backlog", "Backlog"},
                                                                 {"ready", "Ready"},
                                                                 {"in-progress", "In Progress"},
                                                                 {"review", "Review"},
                                                                 {"done", "Done"}}};
    plain = planning_team();
    plain.id = plain_id;
    plain.name = "Plain";
    std::filesystem::create_directories(without_gh);
    store_team(synced);
    store_team(plain);
    record(json::array());
  }
  ~TeamBoardCommandsTest() override {
    while (state->running_team_runs->size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void store_team(const teams::TeamSummary& team) {
    auto definition = storage::encode_json_for_storage(teams::serialize_team_definition(team));
    ASSERT_TRUE(definition);
    execute(
        "INSERT INTO teams (id, workspace_id, name, description, definition_json, created_at, updated_at) "
        "VALUES (?, ?, ?, '', ?, 'c', 'u')",
        team.id, team.workspace_id, team.name, *definition);
  }
  void rewrite_team(const teams::TeamSummary& team) {
    auto definition = storage::encode_json_for_storage(teams::serialize_team_definition(team));
    ASSERT_TRUE(definition);
    execute("UPDATE teams SET definition_json = ? WHERE id = ?", *definition, team.id);
  }

  void record(const json& gh_cases) {
    std::ofstream(dir / "recording.json") << json{{"gh", {{"cases", gh_cases}}}}.dump();
  }

  // A card stored directly, leaving the team's sync row as it was.
  void store_card(const std::string& team_id, const std::string& id, const std::string& column,
                  const std::string& title = "Card", const std::string& source = "github",
                  std::optional<std::string> run_id = std::nullopt, const std::string& body = "") {
    execute(
        "INSERT INTO team_board_items (id, team_id, issue_number, repository, title, body, url, column_name, "
        "labels_json, assignee, source, run_id, pending_sync, github_updated_at) "
        "VALUES (?, ?, NULL, NULL, ?, ?, NULL, ?, '[]', NULL, ?, ?, 0, NULL)",
        id, team_id, title, body, column, source, run_id);
  }

  workspaces::TeamBoardSnapshot board(const std::string& team_id) {
    auto loaded = workspaces::load_team_board_items(db(), team_id);
    EXPECT_TRUE(loaded);
    return loaded.value_or(workspaces::TeamBoardSnapshot{});
  }
  json board_json(const std::string& team_id) { return workspaces::write_team_board<json>(board(team_id)); }

  static json snapshot_board(const json& snapshot, const std::string& team_id) {
    for (const auto& board : snapshot["teamBoards"]) {
      if (board["teamId"] == team_id) return board;
    }
    ADD_FAILURE() << "no board of " << team_id;
    return {};
  }

  std::vector<json> gh_arguments() {
    std::vector<json> found;
    for (auto& line : brindlemoor::testing::read_fake_agent_log(dir / "agents.jsonl")) {
      if (line.value("program", "") == "gh" && line.contains("argv")) found.push_back(std::move(line["argv"]));
    }
    return found;
  }

  // One row per outbox entry: id, kind, payload, attempts, last error
  // ("<null>" for NULL), created_at.
  std::vector<std::vector<std::string>> outbox() {
    std::vector<std::vector<std::string>> rows;
    for (const auto& id : texts("SELECT id FROM team_github_outbox ORDER BY created_at")) {
      rows.push_back({id, texts("SELECT kind FROM team_github_outbox WHERE id = ?", id)[0],
                      texts("SELECT payload_json FROM team_github_outbox WHERE id = ?", id)[0],
                      texts("SELECT CAST(attempts AS TEXT) FROM team_github_outbox WHERE id = ?", id)[0],
                      texts("SELECT COALESCE(last_error, '<null>') FROM team_github_outbox WHERE id = ?", id)[0],
                      texts("SELECT created_at FROM team_github_outbox WHERE id = ?", id)[0]});
    }
    return rows;
  }

  json refresh(const std::string& team_id) {
    return fixture.answer("phase_seven_refresh_team_board", {{"teamId", team_id}});
  }
  json move(const std::string& team_id, const std::string& item_id, const std::string& column) {
    return fixture.answer("phase_seven_move_team_board_item",
                          {{"column", column}, {"itemId", item_id}, {"teamId", team_id}});
  }

  std::string stored_run(const teams::TeamSummary& team, TeamRunStatus status) {
    auto run = teams::insert_team_run(db(), "Earlier work", team, "w");
    EXPECT_TRUE(run);
    teams::TeamRunUpdate update;
    update.status = status;
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    return run->id;
  }

  teams::TeamSummary synced;
  teams::TeamSummary plain;
  // A search path without any `gh`: the machine's own is never started.
  std::filesystem::path without_gh = dir / "no-gh";
};

TEST_F(TeamBoardCommandsTest, RefreshMirrorsTheProjectListing) {
  const json fix_login = listed("I1", "Fix login", "  in progress ",
                                {{"number", 7},
                                 {"labels", {{{"name", "bug"}}}},
                                 {"assignees", {{{"login", "mona"}}}},
                                 {"repository", {{"nameWithOwner", "acme/tools"}}},
                                 {"url", "https://github.com/acme/tools/issues/7"},
                                 {"updatedAt", "2026-01-02T03:04:05Z"}});
  record(json::array({listing_case(json::array(
      {fix_login, listed("I2", "Idea", "Icebox"), listed("I3", std::string(1001, 't'), "Ready"),
       listed("I4", "Linked", "Ready", {{"body", "brindlemoor-run:abc;work-item:w1"}}),
       // Text of the prompt before the marker the application appends.
       listed("I5", "Marked twice", "Done",
              {{"body", "see brindlemoor-run:planted here\n\n<!-- brindlemoor-run:real;work-item:x -->"}})}))}));
  store_card(synced.id, "OLD", "review", "Gone from the project");

  const json answered = snapshot_board(refresh(synced.id), synced.id);
  EXPECT_EQ(
      gh_arguments(),
      (std::vector<json>{{"project", "item-list", "7", "--owner", "acme", "--limit", "200", "--format", "json"}}));
  EXPECT_TRUE(answered["lastSyncedAt"].is_string()) << answered;
  EXPECT_TRUE(answered["error"].is_null());
  EXPECT_EQ(answered["syncing"], false);
  const json& items = answered["items"];
  ASSERT_EQ(items.size(), 4U) << items;
  EXPECT_EQ(items[0], (json{{"assignee", "mona"},
                            {"body", ""},
                            {"column", "in-progress"},
                            {"githubUpdatedAt", "2026-01-02T03:04:05Z"},
                            {"id", "I1"},
                            {"issueNumber", 7},
                            {"labels", {"bug"}},
                            {"pendingSync", false},
                            {"repository", "acme/tools"},
                            {"runId", nullptr},
                            {"source", "github"},
                            {"teamId", synced.id},
                            {"title", "Fix login"},
                            {"url", "https://github.com/acme/tools/issues/7"}}));
  EXPECT_EQ(items[1]["id"], "I2");
  EXPECT_EQ(items[1]["column"], "backlog");
  EXPECT_EQ(items[1]["repository"], "acme/tools");
  EXPECT_EQ(items[2]["id"], "I4");
  EXPECT_EQ(items[2]["runId"], "abc");
  EXPECT_EQ(items[3]["id"], "I5");
  EXPECT_EQ(items[3]["column"], "done");
  EXPECT_EQ(items[3]["runId"], "real");
}

TEST_F(TeamBoardCommandsTest, AFailedRefreshKeepsTheBoardAndShowsWhy) {
  json many = json::array();
  for (int i = 0; i < 501; ++i) many.push_back(listed("I" + std::to_string(i), "T", "Ready"));
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    bool gh_runs;
  };
  const std::vector<Case> cases = {
      {"501 listed elements", [&] { record(json::array({listing_case(many)})); },
       "GitHub returned an unsupported Project response.", true},
      {"no gh", [] {}, "Install GitHub CLI to synchronize this team board.", false},
      // A negative number would reach `gh` as an option.
      {"a project number below 1",
       [&] {
         synced.github->project_number = -3;
         rewrite_team(synced);
       },
       refused_sentence, false},
      {"a deleted workspace folder",
       [&] { execute("UPDATE workspaces SET path = ? WHERE id = 'w'", (dir / "gone").string()); },
       "The team workspace is unavailable for GitHub synchronization.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    execute("DELETE FROM team_board_items");
    store_card(synced.id, "KEPT", "review", "Kept");
    std::filesystem::remove(dir / "agents.jsonl");
    c.arrange();
    json snapshot;
    {
      std::optional<brindlemoor::testing::ScopedEnvironment> search;
      if (c.name == "no gh") search.emplace("PATH", without_gh.string());
      snapshot = refresh(synced.id);
    }
    const json answered = snapshot_board(snapshot, synced.id);
    EXPECT_EQ(answered["error"], c.error);
    EXPECT_EQ(answered["syncing"], false);
    ASSERT_EQ(answered["items"].size(), 1U);
    EXPECT_EQ(answered["items"][0]["id"], "KEPT");
    EXPECT_EQ(answered["items"][0]["column"], "review");
    EXPECT_EQ(gh_arguments().size(), c.gh_runs ? 1U : 0U);
  }
}

TEST_F(TeamBoardCommandsTest, ATeamWithoutSyncOnlyHasItsBoardChecked) {
  store_card(plain.id, "P1", "ready", "Plain card");
  const json answered = snapshot_board(refresh(plain.id), plain.id);
  EXPECT_EQ(answered["items"].size(), 1U);
  EXPECT_TRUE(answered["lastSyncedAt"].is_null());
  EXPECT_TRUE(gh_arguments().empty());
  EXPECT_TRUE(texts("SELECT team_id FROM team_board_sync").empty());

  for (const auto& [title, body] : std::vector<std::pair<std::string, std::string>>{
           {std::string(513, 't'), ""}, {"Fine", std::string(32'001, 'b')}, {"Tab\vbed", ""}}) {
    execute("DELETE FROM team_board_items");
    store_card(plain.id, "P1", "ready", title, "github", std::nullopt, body);
    EXPECT_EQ(fixture.failure("phase_seven_refresh_team_board", {{"teamId", plain.id}}), operation_failed);
  }
}

TEST_F(TeamBoardCommandsTest, RefusedMovesWaitInTheOutboxUntilAPushSucceeds) {
  store_card(synced.id, "PVTI_a", "ready", "Card");
  record(json::array({failing_edit_case("PVTI_a"), listing_case(json::array({listed("PVTI_a", "Card", "Ready")}))}));

  move(synced.id, "PVTI_a", "review");
  const auto first = outbox();
  ASSERT_EQ(first.size(), 1U);
  const json answered = snapshot_board(move(synced.id, "PVTI_a", "done"), synced.id);
  EXPECT_EQ(answered["items"][0]["column"], "done");
  EXPECT_EQ(answered["items"][0]["pendingSync"], true);
  EXPECT_EQ(answered["error"], refused_sentence);
  EXPECT_EQ(outbox(),
            (std::vector<std::vector<std::string>>{
                {"move:PVTI_a", "move-item", R"({"column":"done","itemId":"PVTI_a"})", "0", "<null>", first[0][5]}}));

  for (int round = 0; round < 3; ++round) refresh(synced.id);
  ASSERT_EQ(outbox().size(), 1U);
  EXPECT_EQ(outbox()[0][3], "3");
  EXPECT_EQ(outbox()[0][4], refused_sentence);

  record(json::array({listing_case(json::array({listed("PVTI_a", "Card", "Done")}))}));
  const json delivered = snapshot_board(refresh(synced.id), synced.id);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(delivered["items"][0]["column"], "done");
  EXPECT_EQ(gh_arguments().back()[1], "item-list");
  EXPECT_EQ(gh_arguments()[gh_arguments().size() - 2],
            (json{"project", "item-edit", "--id", "PVTI_a", "--project-id", "PVT_7", "--field-id", "F_status",
                  "--single-select-option-id", "opt-done"}));
}

TEST_F(TeamBoardCommandsTest, AMoveOnATeamWithoutSyncStaysPendingWithoutGh) {
  store_card(plain.id, "P1", "ready");
  const json answered = snapshot_board(move(plain.id, "P1", "review"), plain.id);
  EXPECT_EQ(answered["items"][0]["column"], "review");
  EXPECT_EQ(answered["items"][0]["pendingSync"], true);
  EXPECT_TRUE(gh_arguments().empty());
  EXPECT_TRUE(outbox().empty());
}

TEST_F(TeamBoardCommandsTest, AnUndecodableOutboxRowOfAnotherTeamDoesNotStopTheFlush) {
  execute(
      "INSERT INTO team_github_outbox (id, team_id, kind, payload_json, attempts, last_error, created_at, updated_at) "
      "VALUES ('move:X', ?, 'move-item', 'not json', 0, NULL, 'a', 'a')",
      plain.id);
  store_card(synced.id, "PVTI_a", "ready", "Card");
  record(json::array({failing_edit_case("PVTI_a")}));
  move(synced.id, "PVTI_a", "review");
  record(json::array({listing_case(json::array({listed("PVTI_a", "Card", "Review")}))}));
  const json answered = snapshot_board(refresh(synced.id), synced.id);
  EXPECT_TRUE(answered["error"].is_null());
  EXPECT_EQ(texts("SELECT id FROM team_github_outbox"), (std::vector<std::string>{"move:X"}));
  EXPECT_EQ(gh_arguments().back()[1], "item-list");
}

TEST_F(TeamBoardCommandsTest, ACardFollowsItsCompletedRunToReview) {
  const std::string run_id = stored_run(synced, TeamRunStatus::Completed);
  const json linked = listed("PVTI_r", "Linked", "Ready",
                             {{"body", "Work.\n\n<!-- brindlemoor-run:" + run_id + ";work-item:unknown -->"}});
  record(json::array({failing_edit_case("PVTI_r"), listing_case(json::array({linked}))}));
  const json answered = snapshot_board(refresh(synced.id), synced.id);
  EXPECT_EQ(gh_arguments().back(), (json{"project", "item-edit", "--id", "PVTI_r", "--project-id", "PVT_7",
                                         "--field-id", "F_status", "--single-select-option-id", "opt-review"}));
  ASSERT_EQ(answered["items"].size(), 1U);
  EXPECT_EQ(answered["items"][0]["column"], "review");
  EXPECT_EQ(answered["items"][0]["pendingSync"], true);
  EXPECT_EQ(answered["items"][0]["runId"], run_id);
  const auto rows = outbox();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][2], R"({"column":"review","itemId":"PVTI_r"})");
}

TEST_F(TeamBoardCommandsTest, StartAndDismissRefuseWhatTheyCannotDo) {
  store_card(plain.id, "backlog-card", "backlog");
  store_card(plain.id, "linked-card", "ready", "Card", "github", "some-run");
  store_card(plain.id, "own-card", "ready", "Card", "brindlemoor");
  store_card(plain.id, "ready-card", "ready");
  const auto start = [&](const json& request) { return fixture.failure("phase_seven_start_team_board_item", request); };
  const auto dismiss = [&](const json& request) {
    return fixture.failure("phase_seven_dismiss_team_board_item", request);
  };
  for (const std::string item : {"backlog-card", "linked-card", "own-card"}) {
    EXPECT_EQ(start({{"itemId", item}, {"teamId", plain.id}}), invalid_state) << item;
  }
  EXPECT_EQ(start({{"itemId", "missing"}, {"teamId", plain.id}}), record_not_found);
  EXPECT_EQ(dismiss({{"itemId", "missing"}, {"teamId", plain.id}}), invalid_state);
  EXPECT_EQ(dismiss({{"itemId", "ready-card"}, {"teamId", plain.id}}), invalid_state);
  std::string upper = plain.id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(start({{"itemId", "ready-card"}, {"teamId", upper}}), record_not_found);
  EXPECT_EQ(dismiss({{"itemId", std::string(201, 'i')}, {"teamId", plain.id}}), invalid_request);
  EXPECT_EQ(start({{"itemId", "ready-card"}, {"teamId", "not-a-uuid"}}), invalid_request);

  stored_run(plain, TeamRunStatus::Blocked);
  EXPECT_EQ(start({{"itemId", "ready-card"}, {"teamId", plain.id}}), invalid_state);
  EXPECT_TRUE(gh_arguments().empty());
}

TEST_F(TeamBoardCommandsTest, AReadyCardStartsARunOfItsTitle) {
  store_card(plain.id, "ready-card", "ready", " Fix ");
  stored_run(plain, TeamRunStatus::Completed);
  const json answered = snapshot_board(
      fixture.answer("phase_seven_start_team_board_item", {{"itemId", "ready-card"}, {"teamId", plain.id}}), plain.id);
  const auto prompts = texts("SELECT prompt FROM team_runs WHERE prompt <> 'Earlier work'");
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_EQ(prompts[0], "Fix");
  const auto run_id = texts("SELECT id FROM team_runs WHERE prompt = 'Fix'")[0];
  EXPECT_EQ(answered["items"][0]["column"], "in-progress");
  EXPECT_EQ(answered["items"][0]["runId"], run_id);
  EXPECT_EQ(answered["items"][0]["pendingSync"], true);
  EXPECT_TRUE(gh_arguments().empty());
}

TEST_F(TeamBoardCommandsTest, ADoneCardIsDismissedFromTheProjectFirst) {
  store_card(synced.id, "PVTI_d", "done");
  {
    brindlemoor::testing::ScopedEnvironment search{"PATH", without_gh.string()};
    EXPECT_EQ(fixture.failure("phase_seven_dismiss_team_board_item", {{"itemId", "PVTI_d"}, {"teamId", synced.id}}),
              operation_failed);
  }
  EXPECT_EQ(board(synced.id).items.size(), 1U);
  const json answered = snapshot_board(
      fixture.answer("phase_seven_dismiss_team_board_item", {{"itemId", "PVTI_d"}, {"teamId", synced.id}}), synced.id);
  EXPECT_TRUE(answered["items"].empty());
  EXPECT_EQ(gh_arguments(), (std::vector<json>{{"project", "item-delete", "7", "--owner", "acme", "--id", "PVTI_d"}}));

  store_card(plain.id, "P1", "done");
  const json plain_board = snapshot_board(
      fixture.answer("phase_seven_dismiss_team_board_item", {{"itemId", "P1"}, {"teamId", plain.id}}), plain.id);
  EXPECT_TRUE(plain_board["items"].empty());
  EXPECT_EQ(gh_arguments().size(), 1U);
}

TEST(TeamBoardChecks, OrderArgumentsAndIdentifiers) {
  const auto card = [](std::string id, std::string title, std::optional<std::int64_t> number = std::nullopt) {
    workspaces::TeamBoardItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.issue_number = number;
    return item;
  };
  const auto numbered = card("n", "zeta", 3);
  const auto higher = card("h", "zeta", 9);
  const auto alpha = card("a", "Alpha");
  const auto beta = card("b", "beta");
  // Upper-case A with diaeresis sorts after "äa" only once it is lower-cased.
  const auto upper_umlaut = card("u", std::string("\xC3\x84") + "b");
  const auto lower_umlaut = card("l", std::string("\xC3\xA4") + "a");
  EXPECT_EQ(compare_team_board_items(higher, numbered), std::strong_ordering::less);
  EXPECT_EQ(compare_team_board_items(numbered, alpha), std::strong_ordering::less);
  EXPECT_EQ(compare_team_board_items(alpha, beta), std::strong_ordering::less);
  EXPECT_EQ(compare_team_board_items(upper_umlaut, lower_umlaut), std::strong_ordering::greater);
  EXPECT_EQ(compare_team_board_items(alpha, card("b", "alpha")), std::strong_ordering::less);

  EXPECT_TRUE(validate_board_text_argument("  " + std::string(200, 'i') + "\n"));
  EXPECT_FALSE(validate_board_text_argument(std::string(201, 'i')));
  EXPECT_FALSE(validate_board_text_argument("a\nb"));
  EXPECT_FALSE(validate_board_text_argument("   "));

  workspaces::TeamBoardSnapshot board;
  board.items = {alpha};
  board.team_id = "t";
  EXPECT_EQ(validate_board_identifier(board, "t", "a"), 0U);
  EXPECT_FALSE(validate_board_identifier(board, "t", " a"));
  EXPECT_FALSE(validate_board_identifier(board, "other", "a"));
  board.items.resize(2001, alpha);
  EXPECT_FALSE(validate_board_identifier(board, "t", "a"));
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
