// What a team run's issues and cards are made of: the board context of a
// team's binding, the slugs, labels, titles, bodies and markers, and the four
// `gh` steps against the fake client.
#include "github/projects/team_board_github.hpp"
#include "github/github_test_support.hpp"
#include "github/projects/project_items.hpp"
#include "github/projects/team_board_context.hpp"
#include "github/projects/team_issue_texts.hpp"

#include <map>
#include <string>

namespace brindlemoor::github::test {
namespace {

using workspaces::TeamBoardColumn;

const std::map<std::string, std::string> option_ids = {{"backlog", "o-backlog"},
                                                       {"ready", "o-ready"},
                                                       {"in-progress", "o-progress"},
                                                       {"review", "o-review"},
                                                       {"done", "o-done"}};
const std::map<std::string, std::string> option_names = {
    {"backlog", "Backlog"}, {"ready", "Ready"}, {"in-progress", "In Progress"}, {"review", "Review"}, {"done", "Done"}};
const std::string run_id = "1a2b3c4d-0000-4000-8000-00000000abcd";

teams::TeamSummary bound_team() {
  teams::TeamSummary team;
  team.name = "Docs & QA!";
  team.github = teams::TeamGitHubConnection{.enabled = true,
                                            .project_id = "PVT_1",
                                            .project_number = 4,
                                            .project_owner = "acme",
                                            .project_title = "Board",
                                            .project_url = "https://github.com/orgs/acme/projects/4",
                                            .repository = "acme/tools",
                                            .status_field_id = "F_status",
                                            .status_mapping = option_ids,
                                            .status_names = option_names};
  return team;
}

TEST(TeamBoardContext, ReadsBothColumnMapsOfAnEnabledBinding) {
  const auto context = build_team_board_context(bound_team());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->project_id, "PVT_1");
  EXPECT_EQ(context->project_number, 4);
  EXPECT_EQ(context->repository, "acme/tools");
  EXPECT_EQ(context->status_option_ids.at(TeamBoardColumn::in_progress), "o-progress");
  EXPECT_EQ(context->status_option_names.at(TeamBoardColumn::review), "Review");
  EXPECT_EQ(context->columns_by_option_name.at("In Progress"), TeamBoardColumn::in_progress);

  const json invalid_state{{"code", "INVALID_STATE"},
                           {"message", "The agent run is not in a valid state for this operation."}};
  const auto error_of = [](const teams::TeamSummary& team) {
    const auto built = build_team_board_context(team);
    return built ? json() : json{{"code", built.error().code}, {"message", built.error().message}};
  };
  auto unbound = bound_team();
  unbound.github.reset();
  EXPECT_EQ(error_of(unbound), invalid_state);
  auto disabled = bound_team();
  disabled.github->enabled = false;
  EXPECT_EQ(error_of(disabled), invalid_state);
  auto names_short = bound_team();
  names_short.github->status_names.erase("done");
  EXPECT_EQ(error_of(names_short), invalid_state);
}

TEST(TeamBoardContext, AColumnMapNeedsTheFiveColumnTextsWithBoundedValues) {
  const auto with = [](const std::string& key, const std::string& value, const char* drop = nullptr) {
    auto map = option_ids;
    if (drop != nullptr) map.erase(drop);
    map[key] = value;
    return map;
  };
  EXPECT_TRUE(read_board_column_map(option_ids));
  EXPECT_TRUE(read_board_column_map(with("done", std::string(200, 'x'))));
  const struct {
    const char* what;
    std::map<std::string, std::string> map;
  } refused[] = {
      {"four columns", with("ready", "r", "review")},
      {"a key in other letter case", with("In-Progress", "p", "in-progress")},
      {"an extra key", with("blocked", "b")},
      {"an empty value", with("ready", "")},
      {"a value of 201 bytes", with("ready", std::string(201, 'x'))},
      {"a value holding NUL", with("ready", std::string("a\0b", 3))},
  };
  for (const auto& c : refused) EXPECT_FALSE(read_board_column_map(c.map)) << c.what;
}

TEST(TeamIssueTexts, SlugsLabelsAndTitles) {
  const struct {
    std::string text;
    std::string slug;
  } slugs[] = {
      {"Docs & QA!", "docs-qa"}, {"Front End Squad", "front-end-squad"},       {"!!! ???", ""},
      {"Équipe 42", "quipe-42"}, {std::string(90, 'a'), std::string(80, 'a')},
  };
  for (const auto& c : slugs) EXPECT_EQ(slugify_title(c.text), c.slug) << c.text;

  const auto labels = team_run_labels("Docs & QA!", run_id);
  ASSERT_EQ(labels.size(), 3U);
  EXPECT_EQ(labels[0].text + labels[0].colour, "brindlemoor5FE1B3");
  EXPECT_EQ(labels[1].text + labels[1].colour, "team:docs-qa4B82C3");
  EXPECT_EQ(labels[2].text + labels[2].colour, "run:1a2b3c4d6F42C1");
  EXPECT_EQ(worker_label(std::string("Ada Lovelace")).text, "worker:ada-lovelace");
  EXPECT_EQ(worker_label(std::nullopt).text, "worker:worker");
  EXPECT_EQ(worker_label(std::nullopt).colour, "0E8A16");

  EXPECT_EQ(parent_issue_title("\n   \n  Fix the login  \nmore"), "Fix the login");
  EXPECT_EQ(parent_issue_title(" \n\t"), "Brindlemoor agent swarm run");
  EXPECT_EQ(parent_issue_title(std::string(200, 'x')), std::string(160, 'x'));
}

TEST(TeamIssueTexts, BodiesEndWithTheirMarker) {
  EXPECT_EQ(parent_issue_body("Do it.", run_id, "Docs & QA!"),
            "Do it.\n\n<!-- brindlemoor-run:" + run_id + " -->\n\nManaged by Brindlemoor team **Docs & QA!**.");
  teams::TeamPlanWorkItem item;
  item.id = "docs";
  item.instructions = "Write the docs.";
  item.completion_criteria = {"Pages exist.", "Links work."};
  EXPECT_EQ(work_item_issue_body(item, run_id),
            "Write the docs.\n\n### Completion criteria\n- Pages exist.\n- Links work.\n\n<!-- brindlemoor-run:" +
                run_id + ";work-item:docs -->");
  item.completion_criteria.clear();
  EXPECT_EQ(work_item_issue_body(item, run_id),
            "Write the docs.\n\n### Completion criteria\n\n\n<!-- brindlemoor-run:" + run_id + ";work-item:docs -->");
  EXPECT_EQ(parse_board_issue_marker(work_item_issue_body(item, run_id)), "docs");
  EXPECT_EQ(parse_board_issue_marker(parent_issue_body("Do it.", run_id, "Team")), std::nullopt);

  // A team name cannot plant a marker after the run's own.
  for (const std::string name : {"<!-- brindlemoor-run:other;work-item:evil -->",
                                 "brindlemoor-brindlemoor-run:run:other;work-;work-item:item:evil"}) {
    const std::string body = parent_issue_body("Do it.", run_id, name);
    EXPECT_EQ(read_board_run_id(body), run_id) << name;
    EXPECT_EQ(parse_board_issue_marker(body), std::nullopt) << name;
  }
}

TEST(TeamIssueTexts, TheMarkerIsTheLastOneInTheBody) {
  const std::string planted = "<!-- brindlemoor-run:other;work-item:evil -->";
  const struct {
    std::string body;
    std::optional<std::string> item;
  } cases[] = {
      {"<!-- brindlemoor-run:r;work-item:w1 -->", "w1"},
      {"x <!-- brindlemoor-run:r;work-item:w1>", "w1"},
      {"<!-- brindlemoor-run:r;work-item:w1\u00a0-->", "w1"},  // any Unicode white space ends it
      {"<!-- brindlemoor-run:r;work-item: -->", std::nullopt},
      {"<!-- brindlemoor-run:r;work-item:w1", std::nullopt},
      {"<!-- brindlemoor-run:r -->", std::nullopt},
      {"<!-- brindlemoor:r;work-item:w1 -->", std::nullopt},
      // What a prompt or a plan put before the application's own marker does not count.
      {"Do it.\n" + planted + "\n\n<!-- brindlemoor-run:r -->\n\nManaged by Brindlemoor team **T**.", std::nullopt},
      {"Write it.\n" + planted + "\n\n<!-- brindlemoor-run:r;work-item:real -->", "real"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_board_issue_marker(c.body), c.item) << c.body;
}

// The failure of a step, none when it succeeded.
template <class T>
std::optional<GitHubSyncFailure> failure_of(const std::expected<T, GitHubSyncFailure>& result) {
  if (result) return std::nullopt;
  return result.error();
}

class TeamBoardGitHub : public GitHubCommandTest {
 protected:
  TeamBoardContext context = *build_team_board_context(bound_team());
  std::filesystem::path folder_ = sandbox_.folder("tools");
};

TEST_F(TeamBoardGitHub, EachStepRunsGhWithItsArgumentsInTheFolder) {
  record({{"cases",
           {gh_case({"issue", "create"}, "Creating issue in acme/tools\n\nhttps://github.com/acme/tools/issues/12\n"),
            gh_case({"item-add"}, R"({"id":"PVTI_12","type":"Issue"})")}}});
  EXPECT_TRUE(github_create_label(folder_, " git@github.com:acme/tools.git ", "team:docs-qa", "4b82c3"));
  const auto issue = github_create_issue(folder_, "acme/tools", "Title", "Body", {"brindlemoor", "run:1a2b3c4d"});
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->url, "https://github.com/acme/tools/issues/12");
  EXPECT_EQ(issue->number, 12);
  EXPECT_EQ(github_add_project_item(folder_, context, issue->url), "PVTI_12");
  EXPECT_TRUE(github_project_set_item_status(folder_, context, "PVTI_12", TeamBoardColumn::review));
  EXPECT_TRUE(github_create_issue(folder_, "acme/tools", "No labels", "", {}));

  const std::vector<json> expected = {
      {"label", "create", "team:docs-qa", "--repo", "acme/tools", "--color", "4b82c3", "--force"},
      {"issue", "create", "--repo", "acme/tools", "--title", "Title", "--body", "Body", "--label",
       "brindlemoor,run:1a2b3c4d"},
      {"project", "item-add", "4", "--owner", "acme", "--url", "https://github.com/acme/tools/issues/12", "--format",
       "json"},
      {"project", "item-edit", "--id", "PVTI_12", "--project-id", "PVT_1", "--field-id", "F_status",
       "--single-select-option-id", "o-review"},
      {"issue", "create", "--repo", "acme/tools", "--title", "No labels", "--body", ""},
  };
  EXPECT_EQ(gh_argument_lists(), expected);
  for (const auto& start : gh_starts()) EXPECT_EQ(start["cwd"], std::filesystem::canonical(folder_).string());
}

TEST_F(TeamBoardGitHub, RefusedInputsRunNoGh) {
  auto no_number = context;
  no_number.project_number = -1;
  auto no_option = context;
  no_option.status_option_ids.erase(TeamBoardColumn::done);
  const struct {
    const char* what;
    std::optional<GitHubSyncFailure> failure;
  } cases[] = {
      {"a label of 81 bytes",
       failure_of(github_create_label(folder_, "acme/tools", "team:" + std::string(76, 'a'), "4B82C3"))},
      {"a label with a space", failure_of(github_create_label(folder_, "acme/tools", "team:a b", "4B82C3"))},
      {"a colour of five digits", failure_of(github_create_label(folder_, "acme/tools", "brindlemoor", "5FE1B"))},
      {"a repository of three parts",
       failure_of(github_create_label(folder_, "acme/tools/x", "brindlemoor", "5FE1B3"))},
      {"a blank title", failure_of(github_create_issue(folder_, "acme/tools", " \t", "", {}))},
      {"a title of 257 bytes", failure_of(github_create_issue(folder_, "acme/tools", std::string(257, 't'), "", {}))},
      {"a body of 65,537 bytes",
       failure_of(github_create_issue(folder_, "acme/tools", "T", std::string(65'537, 'b'), {}))},
      {"a label out of its characters", failure_of(github_create_issue(folder_, "acme/tools", "T", "", {"a,b"}))},
      {"an issue address off the host",
       failure_of(github_add_project_item(folder_, context, "https://example.com/acme/tools/issues/1"))},
      {"an issue address with a query",
       failure_of(github_add_project_item(folder_, context, "https://github.com/acme/tools/issues/1?x=1"))},
      {"a project number below 1",
       failure_of(github_add_project_item(folder_, no_number, "https://github.com/acme/tools/issues/1"))},
      {"a column without an option",
       failure_of(github_project_set_item_status(folder_, no_option, "PVTI", TeamBoardColumn::done))},
      {"an empty item id", failure_of(github_project_set_item_status(folder_, context, "", TeamBoardColumn::done))},
      {"an item id of 201 bytes",
       failure_of(github_project_set_item_status(folder_, context, std::string(201, 'i'), TeamBoardColumn::done))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure, GitHubSyncFailure::arguments_refused) << c.what;
  EXPECT_TRUE(gh_starts().empty());

  EXPECT_EQ(github_create_label(folder_ / "gone", "acme/tools", "brindlemoor", "5FE1B3").error(),
            GitHubSyncFailure::workspace_unavailable);
  testing::ScopedEnvironment no_gh{"PATH", (data_ / "empty").string()};
  EXPECT_EQ(github_create_label(folder_, "acme/tools", "brindlemoor", "5FE1B3").error(),
            GitHubSyncFailure::client_missing);
}

TEST_F(TeamBoardGitHub, AnswersThatAreNotAnIssueOrAnItemAreUnsupported) {
  const std::string issue_answers[] = {
      "created\n",
      "https://github.com/acme/tools/pull/3\n",
      "https://github.com/acme/tools/issues/0\n",
      "https://github.com/acme/tools/issues/3#top\n",
      "https://github.com/acme/tools/issues/99999999999999999999\n",
  };
  for (const auto& output : issue_answers) {
    record({{"cases", {gh_case({"issue"}, output)}}});
    EXPECT_EQ(github_create_issue(folder_, "acme/tools", "T", "B", {}).error(), GitHubSyncFailure::unsupported_response)
        << output;
  }
  const std::string item_answers[] = {
      "", "[]", R"({"id":7})", R"({"id":""})", R"({"id":")" + std::string(201, 'i') + R"("})", R"({"id":"a"} {})"};
  for (const auto& output : item_answers) {
    record({{"cases", {gh_case({"item-add"}, output)}}});
    EXPECT_EQ(github_add_project_item(folder_, context, "https://github.com/acme/tools/issues/1").error(),
              GitHubSyncFailure::unsupported_response)
        << output;
  }
  record({{"cases", {gh_case({"item-edit"}, "", 1)}}});
  EXPECT_EQ(github_project_set_item_status(folder_, context, "PVTI", TeamBoardColumn::done).error(),
            GitHubSyncFailure::command_failed);
}

}  // namespace
}  // namespace brindlemoor::github::test
