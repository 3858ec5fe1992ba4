#include "github/github_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace brindlemoor::github::test {
namespace {

using nlohmann::ordered_json;

const json login_query = {"api", "user", "--jq", ".login"};
const json organisations_query = {"api", "user/orgs", "--paginate", "--jq", ".[] | .login"};
json repository_list(const std::string& owner) {
  return {"repo", "list", owner, "--limit", "100", "--json", "nameWithOwner,url,isPrivate,defaultBranchRef"};
}
json project_list(const std::string& owner) {
  return {"project", "list", "--owner", owner, "--limit", "100", "--format", "json"};
}
json field_list(const std::string& number, const std::string& owner) {
  return {"project", "field-list", number, "--owner", owner, "--format", "json"};
}
json graphql(const std::string& text) { return {"api", "graphql", "-f", "query=" + text}; }

// Answers a GraphQL request whose text holds `text`.
json graphql_case(const std::string& text, const std::string& output) {
  return {{"when", {"graphql"}}, {"whenText", {text}}, {"steps", json::array({json{{"stdout", output}}})}};
}

json signed_in_cases(const std::string& organisations) {
  return json::array({gh_case({"api", "user"}, "octo\n"), gh_case({"api", "user/orgs"}, organisations)});
}

class GitHubProjects : public GitHubCommandTest {
 protected:
  GitHubProjects() { store_workspace(folder_); }

  json catalog_request(const json& members) const {
    json request = members;
    request["workspaceId"] = "w";
    return request;
  }

  std::filesystem::path folder_ = sandbox_.folder("tools");
};

TEST_F(GitHubProjects, CatalogueListsOwnersRepositoriesAndProjectsOfTheRepositorysOwner) {
  auto cases = signed_in_cases("Octo\nacme\nbad org\nacme-labs\n");
  cases.push_back(gh_case({"repo", "list"}, json::array({
                                                            {{"nameWithOwner", "acme/tools"},
                                                             {"url", "https://github.com/acme/tools"},
                                                             {"isPrivate", true},
                                                             {"defaultBranchRef", {{"name", "trunk"}}}},
                                                            {{"nameWithOwner", "acme/site"},
                                                             {"url", "https://github.com/acme/site"},
                                                             {"defaultBranchRef", nullptr}},
                                                            {{"url", "https://github.com/acme/nameless"}},
                                                        })
                                                .dump()));
  cases.push_back(gh_case(
      {"project", "list"},
      json{{"projects",
            {{{"id", "PVT_1"}, {"number", 1}, {"title", "Team"}, {"url", "https://github.com/orgs/acme/projects/1"}},
             {{"id", "PVT_x"}, {"title", "No number"}},
             {{"id", "PVT_3"}, {"number", 3}, {"title", "Lower case"}}}},
           {"totalCount", 3}}
          .dump()));
  cases.push_back(
      gh_case({"field-list", "1"}, json{{"fields",
                                         {{{"id", "F-title"}, {"name", "Title"}},
                                          {{"id", "F-status"},
                                           {"name", "Status"},
                                           {"options", {{{"id", "o-1"}, {"name", "Todo"}}, {{"name", "no id"}}}}},
                                          {{"id", "F-later"}, {"name", "Status"}, {"options", json::array()}}}}}
                                       .dump()));
  cases.push_back(gh_case(
      {"field-list", "3"},
      json::array({{{"id", "F3"}, {"name", "status"}, {"options", {{{"id", "x"}, {"name", "Todo"}}}}}}).dump()));
  record({{"cases", cases}});

  const auto reply = fixture_.call_request("phase_eight_github_projects_catalog",
                                           catalog_request({{"repository", "https://github.com/acme/tools.git"}}));
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto expected = ordered_json::parse(R"({
    "owners":["octo","acme","acme-labs"],
    "projects":[
      {"id":"PVT_1","number":1,"owner":"acme","statusFieldId":"F-status","statusOptions":[{"id":"o-1","name":"Todo"}],
       "title":"Team","url":"https://github.com/orgs/acme/projects/1"},
      {"id":"PVT_3","number":3,"owner":"acme","statusFieldId":null,"statusOptions":[],"title":"Lower case",
       "url":"https://github.com/"}],
    "repositories":[
      {"defaultBranch":"trunk","isPrivate":true,"nameWithOwner":"acme/tools","url":"https://github.com/acme/tools"},
      {"defaultBranch":"main","isPrivate":false,"nameWithOwner":"acme/site","url":"https://github.com/acme/site"}],
    "repository":"acme/tools",
    "scopesReady":true})");
  EXPECT_EQ(reply.answer.json, expected.dump());
  EXPECT_EQ(gh_argument_lists(),
            (std::vector<json>{login_query, organisations_query, repository_list("acme"), project_list("acme"),
                               field_list("1", "acme"), field_list("3", "acme")}));
}

TEST_F(GitHubProjects, CatalogueWithoutOwnerOrRepositoryIsTheLoginsAndFailsOnBadAnswers) {
  auto cases = signed_in_cases("");
  cases.push_back(gh_case({"repo", "list"}, "[]"));
  cases.push_back(gh_case({"project", "list"}, "[]"));
  record({{"cases", cases}});
  const auto catalog = answer("phase_eight_github_projects_catalog", catalog_request(json::object()));
  EXPECT_EQ(catalog["owners"], json({"octo"}));
  EXPECT_EQ(catalog["repository"], nullptr);
  EXPECT_EQ(gh_argument_lists().back(), project_list("octo"));

  json many = json::array();
  for (int number = 1; number <= 101; ++number)
    many.push_back({{"id", "P" + std::to_string(number)}, {"number", number}});
  cases.back() = gh_case({"project", "list"}, many.dump());
  record({{"cases", cases}});
  EXPECT_EQ(failure("phase_eight_github_projects_catalog", catalog_request(json::object())), operation_failed);

  const std::size_t starts = gh_starts().size();
  EXPECT_EQ(failure("phase_eight_github_projects_catalog", catalog_request({{"owner", "bad owner"}})),
            operation_failed);
  // Only the login and the organisations were asked before the owner was refused.
  EXPECT_EQ(gh_starts().size(), starts + 2);

  record({{"cases", {gh_case({"api", "user"}, "not a login\n")}}});
  EXPECT_EQ(failure("phase_eight_github_projects_catalog", catalog_request(json::object())), operation_failed);
}

// The project titled "Team board" (number 4; an older one of the same title
// has number 2) with a Status field of two options.
json existing_project_cases(const json& first_view) {
  auto cases = signed_in_cases("acme\n");
  cases.push_back(gh_case({"repo", "list"}, "[]"));
  cases.push_back(gh_case({"project", "list"}, json::array({{{"id", "PVT_4"}, {"number", 4}, {"title", "Team board"}},
                                                            {{"id", "PVT_2"}, {"number", 2}, {"title", "Team board"}}})
                                                   .dump()));
  cases.push_back(gh_case(
      {"field-list", "4"},
      json::array({{{"id", "F-status"},
                    {"name", "Status"},
                    {"options", {{{"id", "o-ip"}, {"name", "in progress"}}, {{"id", "o-b"}, {"name", "Blocked"}}}}}})
          .dump()));
  cases.push_back(gh_case({"field-list", "2"}, "[]"));
  json views = json::object();
  views["data"]["node"]["views"]["nodes"] = json::array({first_view});
  cases.push_back(graphql_case("views(first:1)", views.dump()));
  cases.push_back(graphql_case("updateProjectV2", "{}"));
  cases.push_back(gh_case({"project", "link"}, ""));
  return cases;
}

const std::string status_mutation =
    R"(mutation { updateProjectV2Field(input:{fieldId:"F-status",singleSelectOptions:[)"
    R"({name:"Backlog",color:GRAY,description:"Captured work that is not ready to start."},)"
    R"({name:"Ready",color:BLUE,description:"Approved work ready for a Brindlemoor team."},)"
    R"({id:"o-ip",name:"In Progress",color:YELLOW,description:"Work currently being handled by the team."},)"
    R"({name:"Review",color:PURPLE,description:"Work waiting for review, verification, or merge."},)"
    R"({name:"Done",color:GREEN,description:"Merged and completed work."}]}) )"
    R"({ projectV2Field { ... on ProjectV2SingleSelectField { id } } } })";

std::string view_query(const std::string& project) {
  return R"(query { node(id:")" + project +
         R"(") { ... on ProjectV2 { views(first:1) { nodes { id layout name } } } } })";
}

TEST_F(GitHubProjects, CreateReusesTheProjectOfTheTitleAndLaysItOutAsABoard) {
  record({{"cases", existing_project_cases({{"id", "V1"}, {"layout", "BOARD_LAYOUT"}, {"name", "board"}})}});
  const auto reply =
      fixture_.call_request("phase_eight_github_projects_create", {{"workspaceId", "w"},
                                                                   {"owner", "acme"},
                                                                   {"title", "Team board"},
                                                                   {"repository", "git@github.com:acme/tools.git"}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto catalog = json::parse(reply.answer.json);
  EXPECT_EQ(catalog["repository"], "acme/tools");
  EXPECT_EQ(catalog["projects"][0]["id"], "PVT_4");

  const std::vector<json> catalogue_read = {login_query,          organisations_query,     repository_list("acme"),
                                            project_list("acme"), field_list("4", "acme"), field_list("2", "acme")};
  std::vector<json> expected = catalogue_read;
  expected.push_back(graphql(status_mutation));
  expected.push_back(graphql(view_query("PVT_4")));
  expected.push_back(graphql(
      R"(mutation { updateProjectV2View(input:{viewId:"V1",layout:BOARD_LAYOUT,name:"Board"}) { projectV2View { id layout name } } })"));
  expected.insert(expected.end(), catalogue_read.begin(), catalogue_read.end());
  expected.push_back({"project", "link", "4", "--owner", "acme", "--repo", "acme/tools"});
  EXPECT_EQ(gh_argument_lists(), expected);
}

TEST_F(GitHubProjects, CreateMakesAMissingProjectAndFindsItByItsId) {
  const auto projects = data_ / "projects.json";
  const auto after = data_ / "after.json";
  std::ofstream(projects) << json::array({{{"id", "PVT_4"}, {"number", 4}, {"title", "team board"}}}).dump();
  std::ofstream(after) << json::array({{{"id", "PVT_4"}, {"number", 4}, {"title", "team board"}},
                                       {{"id", "PVT_9"}, {"number", 9}, {"title", "Team board"}},
                                       {{"id", "PVT_5"}, {"number", 5}, {"title", "Team board"}}})
                              .dump();
  auto cases = signed_in_cases("");
  cases.push_back(gh_case({"repo", "list"}, "[]"));
  cases.push_back({{"when", {"project", "list"}}, {"steps", {{{"run", {"cat", projects.string()}}}}}});
  cases.push_back(
      {{"when", {"project", "create"}},
       {"steps", {{{"run", {"cp", after.string(), projects.string()}}}, {{"stdout", R"({"id":"PVT_5"})"}}}}});
  cases.push_back(gh_case({"field-list", "5"}, R"({"fields":[{"id":"F5","name":"Status","options":[]}]})"));
  cases.push_back(gh_case({"field-list"}, "[]"));
  cases.push_back(
      graphql_case("views(first:1)",
                   R"({"data":{"node":{"views":{"nodes":[{"id":"V5","layout":"BOARD_LAYOUT","name":"Board"}]}}}})"));
  cases.push_back(graphql_case("updateProjectV2", "{}"));
  record({{"cases", cases}});

  answer("phase_eight_github_projects_create", {{"workspaceId", "w"}, {"owner", "octo"}, {"title", "Team board"}});
  const auto lists = gh_argument_lists();
  // A title in other letter case is another project; the created one is
  // found by the id gh printed, not by the higher number of its title.
  ASSERT_GE(lists.size(), 6U);
  EXPECT_EQ(lists[5], json({"project", "create", "--owner", "octo", "--title", "Team board", "--format", "json"}));
  std::vector<json> graphql_calls;
  for (const auto& list : lists) {
    if (list[1] == "graphql") graphql_calls.push_back(list);
    EXPECT_NE(list[1], "link");
  }
  // A first view that is already the board gets no mutation.
  ASSERT_EQ(graphql_calls.size(), 2U);
  EXPECT_TRUE(graphql_calls[0][3].get<std::string>().find(R"(fieldId:"F5")") != std::string::npos);
  EXPECT_EQ(graphql_calls[1], graphql(view_query("PVT_5")));
}

TEST_F(GitHubProjects, CreateRefusesBadRequestsBeforeRunningGh) {
  const auto request = [](const std::string& title, const json& repository = nullptr,
                          const std::string& owner = "acme") {
    return json{{"workspaceId", "w"}, {"owner", owner}, {"title", title}, {"repository", repository}};
  };
  const json refused[] = {
      request(std::string(201, 't')),        request("   "),
      request(std::string("Te\0am", 5)),     request("Team", "http://github.com/acme/tools"),
      request("Team", nullptr, "bad owner"),
  };
  for (const auto& r : refused) {
    EXPECT_EQ(failure("phase_eight_github_projects_create", r), operation_failed) << r.dump().substr(0, 60);
  }
  EXPECT_TRUE(gh_starts().empty());
}

TEST_F(GitHubProjects, ConfigureLaysOutTheFirstViewAsABoard) {
  EXPECT_EQ(
      failure("phase_eight_github_projects_configure", {{"workspaceId", "w"}, {"projectId", std::string(201, 'p')}}),
      operation_failed);
  EXPECT_TRUE(gh_starts().empty());

  const struct {
    json view;
    bool mutated;
  } cases[] = {
      {{{"id", "V1"}, {"layout", "BOARD_LAYOUT"}, {"name", "Board"}}, false},
      {{{"id", "V1"}, {"layout", "TABLE_LAYOUT"}, {"name", "Board"}}, true},
      {{{"id", "V1"}, {"layout", "BOARD_LAYOUT"}, {"name", "board"}}, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log_path());
    record({{"cases", existing_project_cases(c.view)}});
    EXPECT_EQ(answer("phase_eight_github_projects_configure", {{"workspaceId", "w"}, {"projectId", "PVT_4"}}), nullptr);
    const auto lists = gh_argument_lists();
    ASSERT_EQ(lists.size(), c.mutated ? 2U : 1U) << c.view.dump();
    EXPECT_EQ(lists[0], graphql(view_query("PVT_4")));
  }

  // A view without an id is not a view that can be laid out.
  record({{"cases", json::array({graphql_case("views(first:1)", R"({"data":{"node":{"views":{"nodes":[]}}}})")})}});
  EXPECT_EQ(failure("phase_eight_github_projects_configure", {{"workspaceId", "w"}, {"projectId", "PVT_4"}}),
            operation_failed);
}

// The sign-in run waits until the test opens the gate file.
json gated_run(const std::vector<std::string>& when, const std::filesystem::path& gate) {
  return {{"when", when},
          {"steps", {{{"run", {"/bin/sh", "-c", "until [ -e '" + gate.string() + "' ]; do sleep 0.01; done"}}}}}};
}

TEST_F(GitHubProjects, AuthorizeRunsTheScopeRefreshAsTheSignIn) {
  const auto gate = data_ / "gate";
  record({{"cases", {gated_run({"auth", "refresh"}, gate)}}});
  const auto started = answer("phase_eight_github_projects_authorize", json::object());
  EXPECT_EQ(started["authInProgress"], true);
  EXPECT_EQ(started["detail"], "Finish GitHub Projects authorization in your browser.");
  std::ofstream{gate};
  const auto finished = status_when([](const json& status) { return status["authInProgress"] == false; });
  EXPECT_EQ(finished["detail"], "GitHub Projects authorization finished.");
  std::vector<json> refreshes;
  for (const auto& list : gh_argument_lists()) {
    if (list[0] == "auth") refreshes.push_back(list);
  }
  EXPECT_EQ(refreshes, (std::vector<json>{{"auth", "refresh", "--hostname", "github.com", "--scopes",
                                           "read:project,project", "--clipboard"}}));
}

TEST_F(GitHubProjects, AuthorizeWhileADeviceLoginRunsStartsNothing) {
  const auto gate = data_ / "gate";
  record({{"cases", {gated_run({"auth", "login"}, gate), gated_run({"auth", "refresh"}, gate)}}});
  EXPECT_EQ(answer("phase_eight_github_login", json::object())["authInProgress"], true);
  const auto answered = answer("phase_eight_github_projects_authorize", json::object());
  EXPECT_EQ(answered["authInProgress"], true);
  EXPECT_EQ(answered["detail"], "Opening GitHub device login…");
  std::ofstream{gate};
  status_when([](const json& status) { return status["authInProgress"] == false; });
  for (const auto& list : gh_argument_lists()) EXPECT_NE(list[1], "refresh");
}

}  // namespace
}  // namespace brindlemoor::github::test
