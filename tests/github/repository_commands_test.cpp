#include "github/github_test_support.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace brindlemoor::github::test {
namespace {

using GitHubRepositories = GitHubCommandTest;

json connect_request(const std::string& name, const std::string& url, const std::string& workspace = "w") {
  return {{"remoteName", name}, {"remoteUrl", url}, {"workspaceId", workspace}};
}

TEST_F(GitHubRepositories, ConnectAddsTheHttpsAddressUnderTheTrimmedName) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  const auto snapshot =
      answer("phase_eight_github_repository_connect", connect_request("  upstream  ", "git@github.com:octo/repo.git"));
  EXPECT_EQ(sandbox_.setup(repo, "git remote get-url upstream"), "https://github.com/octo/repo.git");
  ASSERT_EQ(snapshot["workspaces"].size(), 1U);
  EXPECT_EQ(snapshot["workspaces"][0]["repositoryPath"], std::filesystem::canonical(repo).string());
  EXPECT_TRUE(gh_starts().empty());
}

TEST_F(GitHubRepositories, ConnectNeverChangesAnExistingRemote) {
  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "git remote add origin https://example.invalid/mine.git");
  store_workspace(repo);
  EXPECT_EQ(failure("phase_eight_github_repository_connect", connect_request("origin", "octo/repo")), operation_failed);
  EXPECT_EQ(sandbox_.setup(repo, "git remote get-url origin"), "https://example.invalid/mine.git");
}

TEST_F(GitHubRepositories, ConnectRefusesBadAddressesNamesAndWorkspaces) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  store_workspace(sandbox_.repository("hidden"), "h", false);
  store_workspace(sandbox_.folder("plain"), "plain");
  const struct {
    json request;
    json expected;
  } cases[] = {
      {connect_request("upstream", "http://github.com/octo/repo"), request_invalid},
      {connect_request("upstream", "https://gitlab.com/octo/repo"), request_invalid},
      {connect_request("up stream", "octo/repo"), operation_failed},
      {connect_request("-f", "octo/repo"), operation_failed},
      {connect_request("up:stream", "octo/repo"), operation_failed},
      {connect_request("   ", "octo/repo"), operation_failed},
      {connect_request("upstream", "octo/repo", std::string(161, 'w')), request_invalid},
      {connect_request("upstream", "octo/repo", ""), request_invalid},
      {connect_request("upstream", "octo/repo", "h"), request_invalid},
      {connect_request("upstream", "octo/repo", "missing"), request_invalid},
      {connect_request("upstream", "octo/repo", "plain"), operation_failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("phase_eight_github_repository_connect", c.request), c.expected) << c.request.dump();
  }
  EXPECT_EQ(sandbox_.setup(repo, "git remote"), "");
}

json clone_request(const std::filesystem::path& path, const std::string& repository = "octo/tools") {
  return {{"name", "Tools"},
          {"path", path.string()},
          {"repository", repository},
          {"terminals", {"powershell"}},
          {"startWorkspace", false}};
}

TEST_F(GitHubRepositories, CloneRefusesUnusableFoldersBeforeRunningGh) {
  const auto existing = sandbox_.folder("existing");
  const json requests[] = {
      clone_request("relative/tools"),
      clone_request(existing),
      clone_request(sandbox_.root() / "missing" / "tools"),
      clone_request(sandbox_.root() / "tools", "http://github.com/octo/tools"),
  };
  for (const auto& request : requests) {
    EXPECT_EQ(failure("phase_eight_github_repository_clone", request), operation_failed) << request.dump();
  }
  EXPECT_TRUE(gh_starts().empty());
}

TEST_F(GitHubRepositories, CloneOpensANewWorkspaceOnTheClonedFolder) {
  const auto origin = sandbox_.repository("origin");
  const auto bare = sandbox_.root() / "tools.git";
  sandbox_.setup(sandbox_.root(), "git clone -q --bare '" + origin.string() + "' '" + bare.string() + "'");
  record({{"cases", {{{"when", {"repo", "clone"}}, {"steps", {{{"run", {"git", "clone", "-q", bare.string(), "$4"}}}}}}}}});
  const auto target = sandbox_.root() / "tools";

  const auto snapshot = answer("phase_eight_github_repository_clone",
                               clone_request(target, "https://github.com/octo/tools.git"));
  const auto start = gh_starts().at(0);
  EXPECT_EQ(start["argv"], json({"repo", "clone", "octo/tools", target.string()}));
  EXPECT_EQ(start["cwd"], std::filesystem::canonical(sandbox_.root()).string());
  EXPECT_TRUE(std::filesystem::exists(target / "README.md"));
  bool shown = false;
  for (const auto& workspace : snapshot["workspaces"]) {
    if (workspace["path"] != target.string()) continue;
    shown = true;
    EXPECT_EQ(workspace["name"], "Tools");
    EXPECT_EQ(workspace["isGitRepository"], true);
  }
  EXPECT_TRUE(shown) << snapshot["workspaces"].dump();
}

TEST_F(GitHubRepositories, CloneFailsWhenGhFails) {
  record({{"cases", {{{"when", {"repo", "clone"}}, {"steps", {{{"stderr", "repository not found\n"}}, {{"exit", 1}}}}}}}});
  const auto reply = fixture_.call_request("phase_eight_github_repository_clone", clone_request(sandbox_.root() / "t"));
  EXPECT_EQ(reply.value(), operation_failed);
  EXPECT_EQ(reply.answer.json.find("not found"), std::string::npos);
}

json create_request(const std::string& name, const std::string& visibility = "public",
                    const std::string& description = "") {
  return {{"description", description},
          {"name", name},
          {"owner", "octo"},
          {"visibility", visibility},
          {"workspaceId", "w"}};
}

TEST_F(GitHubRepositories, CreatePublishesTheWorkspaceFolder) {
  const auto repo = sandbox_.repository("repo");
  const auto bare = sandbox_.root() / "published.git";
  sandbox_.setup(sandbox_.root(), "git init -q --bare '" + bare.string() + "'");
  store_workspace(repo);
  record({{"cases",
           {{{"when", {"repo", "create"}},
             {"steps",
              {{{"run", {"git", "remote", "add", "origin", bare.string()}}},
               {{"run", {"git", "push", "-q", "origin", "HEAD:main"}}}}}}}}});

  const auto snapshot = answer("phase_eight_github_repository_create", create_request("tools"));
  EXPECT_EQ(snapshot["workspaces"].size(), 1U);
  const auto start = gh_starts().at(0);
  EXPECT_EQ(start["argv"], json({"repo", "create", "octo/tools", "--public", "--source", ".", "--remote", "origin",
                                 "--push"}));
  EXPECT_EQ(start["cwd"], std::filesystem::canonical(repo).string());
  EXPECT_EQ(sandbox_.setup(bare, "git log --format=%s main"), "first");
}

TEST_F(GitHubRepositories, CreateRefusesNamesReadAsOptionsAndLongDescriptions) {
  store_workspace(sandbox_.repository("repo"));
  json no_owner = create_request("tools", "private", std::string(350, 'd'));
  no_owner["owner"] = nullptr;
  EXPECT_TRUE(fixture_.call_request("phase_eight_github_repository_create", no_owner).answer.ok);
  EXPECT_EQ(gh_starts().at(0)["argv"], json({"repo", "create", "tools", "--private", "--source", ".", "--remote",
                                            "origin", "--push", "--description", std::string(350, 'd')}));

  json option_owner = create_request("tools");
  option_owner["owner"] = "--disable-wiki";
  const json refused[] = {
      create_request("tools", "public", std::string(351, 'd')),
      create_request("--disable-wiki"),
      create_request(".."),
      create_request("."),
      create_request("my tools"),
      option_owner,
  };
  for (const auto& request : refused) {
    EXPECT_EQ(failure("phase_eight_github_repository_create", request), operation_failed) << request.dump();
  }
  EXPECT_EQ(gh_starts().size(), 1U);

  // The visibility is one of two words; anything else is an argument error.
  EXPECT_FALSE(fixture_.call_request("phase_eight_github_repository_create", create_request("tools", "internal"))
                   .plain_failure()
                   .empty());
  EXPECT_EQ(failure("phase_eight_github_repository_create", [] {
              json request = create_request("tools");
              request["workspaceId"] = "missing";
              return request;
            }()),
            request_invalid);
}

TEST_F(GitHubRepositories, CreateFromAProjectWorkspaceOnlyFromTheProjectsOwnRepository) {
  const auto repo = sandbox_.repository("repo");
  const auto other = sandbox_.repository("other");
  std::filesystem::create_directory_symlink(repo, sandbox_.root() / "link");
  {
    auto db = storage::lock_database(*state_->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute(
        "INSERT INTO projects (id,path,name,repository_path,created_at) VALUES ('p',?,'P',?,'2024-05-01T00:00:00.000Z')",
        repo.string(), repo.string()));
  }
  const auto project_workspace = [&](const std::string& id, const std::filesystem::path& folder,
                                     std::optional<std::string> repository) {
    auto row = workspace_row(folder, id);
    row.project_id = "p";
    row.repository_path = std::move(repository);
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state_->database, row));
  };
  project_workspace("elsewhere", other, other.string());
  project_workspace("unbound", sandbox_.folder("unbound"), std::nullopt);
  project_workspace("linked", sandbox_.root() / "link", (sandbox_.root() / "link").string());

  const auto create_in = [](const std::string& workspace) {
    json request = create_request("tools");
    request["workspaceId"] = workspace;
    return request;
  };
  EXPECT_EQ(failure("phase_eight_github_repository_create", create_in("elsewhere")), operation_failed);
  EXPECT_EQ(failure("phase_eight_github_repository_create", create_in("unbound")), operation_failed);
  EXPECT_TRUE(gh_starts().empty());
  answer("phase_eight_github_repository_create", create_in("linked"));
  EXPECT_EQ(gh_starts().at(0)["cwd"], std::filesystem::canonical(repo).string());
}

}  // namespace
}  // namespace brindlemoor::github::test
