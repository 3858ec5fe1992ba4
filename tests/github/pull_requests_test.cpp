#include "github/pull_requests/pull_requests.hpp"
#include "github/github_test_support.hpp"

#include <filesystem>
#include <string>

namespace brindlemoor::github::test {
namespace {

using nlohmann::ordered_json;

const json pr_list_arguments = {
    "pr",
    "list",
    "--limit",
    "50",
    "--json",
    "number,title,state,url,headRefName,baseRefName,isDraft,statusCheckRollup,reviewDecision,mergeStateStatus"};

std::string pull_url(int number) { return "https://github.com/acme/tools/pull/" + std::to_string(number); }

json pull(int number, const std::string& title, const std::string& head = "feature") {
  return {{"number", number}, {"title", title}, {"url", pull_url(number)}, {"headRefName", head}};
}

class GitHubPullRequests : public GitHubCommandTest {
 protected:
  GitHubPullRequests() { store_workspace(folder_); }

  json create_request(const std::string& title) const {
    return {{"workspaceId", "w"}, {"title", title}, {"body", ""}, {"draft", false}};
  }

  std::filesystem::path folder_ = sandbox_.folder("tools");
};

TEST_F(GitHubPullRequests, ListingConvertsEachElementAndLeavesOutTheUnusable) {
  const json listed = json::array({
      {{"number", 7},
       {"title", "Checks running"},
       {"state", "OPEN"},
       {"url", pull_url(7)},
       {"headRefName", "feature"},
       {"baseRefName", "main"},
       {"isDraft", true},
       {"statusCheckRollup",
        {{{"status", "COMPLETED"}, {"conclusion", "NEUTRAL"}}, {{"status", "IN_PROGRESS"}, {"conclusion", ""}}}},
       {"reviewDecision", "APPROVED"},
       {"mergeStateStatus", "CLEAN"}},
      {{"number", 8},
       {"title", "Cancelled"},
       {"url", pull_url(8)},
       {"statusCheckRollup", {{{"status", "QUEUED"}}, {{"status", "COMPLETED"}, {"conclusion", "CANCELLED"}}}}},
      {{"number", 9}, {"title", "Elsewhere"}, {"url", "https://gitlab.com/acme/tools/pull/9"}},
      {{"number", 1.5}, {"title", "Fraction"}, {"url", pull_url(1)}},
      {{"number", 12}, {"url", pull_url(12)}, {"reviewDecision", ""}},
      {{"number", 13},
       {"title", "Green"},
       {"url", pull_url(13)},
       {"statusCheckRollup", {{{"status", "COMPLETED"}, {"conclusion", "SUCCESS"}}, {{"state", "SUCCESS"}}}}},
      "not an object",
  });
  record({{"cases", {gh_case({"pr", "list"}, listed.dump())}}});

  const auto reply = fixture_.call_request("phase_eight_github_pull_requests_list", {{"workspaceId", "w"}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto expected = ordered_json::parse(R"([
    {"baseRefName":"main","checksStatus":"pending","checksTotal":2,"headRefName":"feature","isDraft":true,
     "mergeStateStatus":"CLEAN","number":7,"reviewDecision":"APPROVED","state":"OPEN","title":"Checks running",
     "url":"https://github.com/acme/tools/pull/7"},
    {"baseRefName":"","checksStatus":"failure","checksTotal":2,"headRefName":"","isDraft":false,
     "mergeStateStatus":"UNKNOWN","number":8,"reviewDecision":null,"state":"UNKNOWN","title":"Cancelled",
     "url":"https://github.com/acme/tools/pull/8"},
    {"baseRefName":"","checksStatus":"none","checksTotal":0,"headRefName":"","isDraft":false,
     "mergeStateStatus":"UNKNOWN","number":12,"reviewDecision":null,"state":"UNKNOWN","title":"Pull request #12",
     "url":"https://github.com/acme/tools/pull/12"},
    {"baseRefName":"","checksStatus":"pending","checksTotal":2,"headRefName":"","isDraft":false,
     "mergeStateStatus":"UNKNOWN","number":13,"reviewDecision":null,"state":"UNKNOWN","title":"Green",
     "url":"https://github.com/acme/tools/pull/13"}
  ])");
  // Compared as text: the members must come in their fixed order.
  EXPECT_EQ(reply.answer.json, expected.dump());
  ASSERT_EQ(gh_starts().size(), 1U);
  EXPECT_EQ(gh_starts()[0]["argv"], pr_list_arguments);
  EXPECT_EQ(gh_starts()[0]["cwd"], std::filesystem::canonical(folder_).string());
}

TEST(PullRequestChecks, CompletedEntriesWithAConclusionAreSuccess) {
  const json completed = {
      {"number", 1},
      {"url", pull_url(1)},
      {"statusCheckRollup",
       {{{"status", "COMPLETED"}, {"conclusion", "SUCCESS"}}, {{"status", "COMPLETED"}, {"conclusion", "SKIPPED"}}}}};
  EXPECT_EQ(pull_request_from_json(completed)->checks_status, PullRequestChecksStatus::success);
  json without_conclusion = completed;
  without_conclusion["statusCheckRollup"][1]["conclusion"] = "";
  EXPECT_EQ(pull_request_from_json(without_conclusion)->checks_status, PullRequestChecksStatus::pending);
  json too_large = completed;
  too_large["number"] = 9223372036854775808ULL;
  EXPECT_EQ(pull_request_from_json(too_large), std::nullopt);
}

TEST_F(GitHubPullRequests, ListingFailsOnAnswersThatAreNotAnArrayWithinTheLimit) {
  const std::string answers[] = {"[" + std::string(524'287, ' ') + "]", R"({"number":1})", "", "[1] [2]"};
  for (const auto& output : answers) {
    record({{"cases", {gh_case({"pr", "list"}, output)}}});
    EXPECT_EQ(failure("phase_eight_github_pull_requests_list", {{"workspaceId", "w"}}), operation_failed)
        << output.substr(0, 20);
  }
  // Within the limit the same array of spaces is an empty list.
  record({{"cases", {gh_case({"pr", "list"}, "[" + std::string(524'286, ' ') + "]")}}});
  EXPECT_EQ(answer("phase_eight_github_pull_requests_list", {{"workspaceId", "w"}}), json::array());
}

TEST_F(GitHubPullRequests, CreateRefusesTextsOutOfBoundsBeforeRunningGh) {
  const auto with = [&](const std::string& key, const json& value) {
    json request = create_request("Fix");
    request[key] = value;
    return request;
  };
  const json refused[] = {
      create_request("   "),
      create_request(std::string(257, 't')),
      create_request(std::string("Fi\0x", 4)),
      with("body", std::string(65'537, 'b')),
      with("base", ""),
      with("base", std::string(256, 'b')),
  };
  for (const auto& request : refused) {
    EXPECT_EQ(failure("phase_eight_github_pull_request_create", request), operation_failed)
        << request.dump().substr(0, 80);
  }
  EXPECT_TRUE(gh_starts().empty());
  // `draft` is required.
  json no_draft = create_request("Fix");
  no_draft.erase("draft");
  EXPECT_FALSE(fixture_.call_request("phase_eight_github_pull_request_create", no_draft).plain_failure().empty());
}

TEST_F(GitHubPullRequests, CreateWithoutAnAddressAnswersTheFirstListedOfTheTitle) {
  record({{"cases",
           {gh_case({"pr", "create"}, "Warning: 1 uncommitted change\n"),
            gh_case({"pr", "list"}, json::array({pull(3, "Other"), pull(4, "  Fix  "), pull(5, "  Fix  ")}).dump())}}});
  const auto created = answer("phase_eight_github_pull_request_create", create_request("  Fix  "));
  EXPECT_EQ(created["number"], 4);
  EXPECT_EQ(gh_argument_lists(),
            (std::vector<json>{{"pr", "create", "--title", "  Fix  ", "--body", ""}, pr_list_arguments}));
}

TEST_F(GitHubPullRequests, CreateWithAnAddressAnswersOnlyThePullRequestAtIt) {
  // An older pull request of the same title is listed first.
  const json listed = json::array({pull(4, "Fix"), pull(9, "Fix")});
  record({{"cases",
           {gh_case({"pr", "create"}, "Creating pull request\n  " + pull_url(9) + "  \n"),
            gh_case({"pr", "list"}, listed.dump())}}});
  json request = create_request("Fix");
  request["base"] = "main";
  request["draft"] = true;
  EXPECT_EQ(answer("phase_eight_github_pull_request_create", request)["number"], 9);
  EXPECT_EQ(gh_argument_lists().at(0),
            json({"pr", "create", "--title", "Fix", "--body", "", "--base", "main", "--draft"}));

  // An address that is not listed is no match, whatever the titles say.
  record({{"cases", {gh_case({"pr", "create"}, pull_url(10) + "\n"), gh_case({"pr", "list"}, listed.dump())}}});
  EXPECT_EQ(failure("phase_eight_github_pull_request_create", create_request("Fix")), operation_failed);
}

TEST_F(GitHubPullRequests, CreateThatGhRefusesFailsWithoutListing) {
  record({{"cases", {gh_case({"pr", "create"}, pull_url(9) + "\n", 1), gh_case({"pr", "list"}, "[]")}}});
  const auto reply = fixture_.call_request("phase_eight_github_pull_request_create", create_request("Fix"));
  EXPECT_EQ(reply.value(), operation_failed);
  EXPECT_EQ(gh_starts().size(), 1U);
  EXPECT_EQ(failure("phase_eight_github_pull_request_create",
                    [&] {
                      json request = create_request("Fix");
                      request["workspaceId"] = "missing";
                      return request;
                    }()),
            request_invalid);
}

const json agent_unavailable = {{"code", "AGENT_UNAVAILABLE"},
                                {"message", "A requested coding agent is not installed or compatible."}};
const json agent_failed = {{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}};

json as_json(const ipc::CommandError& error) { return {{"code", error.code}, {"message", error.message}}; }

TEST_F(GitHubPullRequests, TeamRunCreationAnswersTheFirstListedOfItsHead) {
  record({{"cases",
           {gh_case({"pr", "create"}, "Creating pull request\n"),
            gh_case({"pr", "list"}, json::array({pull(2, "Older", "main-fix"), pull(5, "Run", "team/run-1"),
                                                 pull(6, "Again", "team/run-1")})
                                        .dump())}}});
  const auto created = github_create_pull_request(folder_, "acme/tools", "team/run-1", "Run", "Body\n");
  ASSERT_TRUE(created) << as_json(created.error());
  EXPECT_EQ(created->number, 5);
  // Listed on the repository it was opened on, whatever the folder's `origin` is.
  json bound_list_arguments = pr_list_arguments;
  bound_list_arguments.insert(bound_list_arguments.end(), {"--repo", "acme/tools"});
  EXPECT_EQ(gh_argument_lists(), (std::vector<json>{{"pr", "create", "--repo", "acme/tools", "--head", "team/run-1",
                                                     "--title", "Run", "--body", "Body\n"},
                                                    bound_list_arguments}));
  EXPECT_EQ(serialize_pull_request_summary(*created).dump(),
            R"({"baseRefName":"","checksStatus":"none","checksTotal":0,"headRefName":"team/run-1","isDraft":false,)"
            R"("mergeStateStatus":"UNKNOWN","number":5,"reviewDecision":null,"state":"UNKNOWN","title":"Run",)"
            R"("url":"https://github.com/acme/tools/pull/5"})");
}

TEST_F(GitHubPullRequests, TeamRunCreationFailures) {
  record({{"cases", {gh_case({"pr", "create"}, "", 1)}}});
  const auto check = [&](const char* label, const std::string& title, const std::string& head, const json& expected) {
    const auto created = github_create_pull_request(folder_, "acme/tools", head, title, "");
    ASSERT_FALSE(created) << label;
    EXPECT_EQ(as_json(created.error()), expected) << label;
  };
  // A NUL cannot be passed to a program whole: refused before `gh` starts.
  check("NUL in the title", std::string("R\0un", 4), "team/run-1", agent_failed);
  EXPECT_TRUE(gh_starts().empty());
  check("gh exits with 1", "Run", "team/run-1", agent_failed);
  EXPECT_EQ(gh_starts().size(), 1U);
  record({{"cases", {gh_case({"pr", "list"}, json::array({pull(2, "Other", "elsewhere")}).dump())}}});
  check("no pull request of the head", "Run", "team/run-1", agent_failed);

  testing::TempDir empty;
  testing::ScopedEnvironment no_gh("PATH", empty.path().string());
  check("gh missing", "Run", "team/run-1", agent_unavailable);
}

}  // namespace
}  // namespace brindlemoor::github::test
