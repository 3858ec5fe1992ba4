#include "git/panel/git_status.hpp"
#include "git/panel/git_json.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

GitStatus read_status(const std::filesystem::path& folder) { return read_git_status(folder, platform::CancelFlag{}); }

TEST(ReadGitStatus, PlainFolderIsAnsweredAfterASingleGitRun) {
  GitSandbox sandbox;
  const auto status = read_status(sandbox.folder("plain"));
  EXPECT_EQ(git_status_json(status).dump(),
            R"({"ahead":0,"behind":0,"branch":"Git not initialized","files":[],"hasRemote":false,)"
            R"("hasUpstream":false,"headCommit":"No commits","isRepository":false,"remoteName":null,)"
            R"("remoteUrl":null,"stagedCount":0,"unstagedCount":0,"untrackedCount":0})");
  EXPECT_EQ(sandbox.runs(), std::vector<std::string>{"rev-parse --show-toplevel"});
}

TEST(ReadGitStatus, RepositoryWithoutCommitsListsItsFilesAsUntracked) {
  GitSandbox sandbox;
  const auto repo = sandbox.folder("fresh");
  sandbox.setup(repo, "git init -q -b main && mkdir -p 'a dir' && touch 'a dir/one.txt' 'ünï.txt'");
  const auto status = read_status(repo);
  EXPECT_TRUE(status.is_repository);
  EXPECT_EQ(status.branch, "main");
  EXPECT_EQ(status.head_commit, "No commits");
  ASSERT_EQ(status.files.size(), 2U);
  EXPECT_EQ(status.files[0].path, "a dir/one.txt");
  EXPECT_EQ(status.files[1].path, "ünï.txt");
  EXPECT_EQ(status.untracked_count, 2);
  EXPECT_EQ(status.unstaged_count, 2);
  EXPECT_EQ(status.staged_count, 0);
}

TEST(ReadGitStatus, CountsStagedUnstagedAndUntrackedChanges) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo,
                "printf 'a\\n' > staged.txt && printf 'b\\n' > both.txt && git add staged.txt both.txt && "
                "git commit -qm second && printf 'x\\n' >> staged.txt && printf 'y\\n' >> both.txt && "
                "git add staged.txt both.txt && printf 'z\\n' >> both.txt && printf 'w\\n' >> README.md && "
                "touch untracked.txt");
  const auto status = read_status(repo);
  EXPECT_EQ(status.staged_count, 2);    // staged.txt, both.txt
  EXPECT_EQ(status.unstaged_count, 3);  // both.txt, README.md, untracked.txt
  EXPECT_EQ(status.untracked_count, 1);
  EXPECT_EQ(status.files.size(), 4U);
  EXPECT_FALSE(status.has_remote);
  EXPECT_EQ(status.remote_name, std::nullopt);
}

TEST(ReadGitStatus, DetachedHeadHasNoBranchName) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "git checkout -q --detach HEAD");
  const auto status = read_status(repo);
  EXPECT_EQ(status.branch, "No commits");
  EXPECT_EQ(status.head_commit, sandbox.setup(repo, "git rev-parse HEAD").substr(0, 12));
}

TEST(ReadGitStatus, UpstreamGivesRemoteAndDistance) {
  GitSandbox sandbox;
  const auto origin = sandbox.repository("origin");
  const auto clone = sandbox.folder("clone");
  sandbox.setup(sandbox.root(), "git clone -q origin clone");
  sandbox.setup(origin, "printf 'more\\n' >> README.md && git commit -qam upstream-side");
  sandbox.setup(clone,
                "git fetch -q && printf 'l\\n' > l1 && git add l1 && git commit -qm one && "
                "printf 'l\\n' > l2 && git add l2 && git commit -qm two");
  const auto status = read_status(clone);
  EXPECT_TRUE(status.has_upstream);
  EXPECT_TRUE(status.has_remote);
  EXPECT_EQ(status.remote_name, "origin");
  EXPECT_EQ(status.remote_url, origin.string());
  EXPECT_EQ(status.ahead, 2);
  EXPECT_EQ(status.behind, 1);
}

// The panel shows the remote's address; a token written into it must not
// travel to the front end.
TEST(ReadGitStatus, RemoteUrlLosesItsUserInformation) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "git remote add origin 'https://someone:ghp_secret@example.com/owner/repo.git'");
  const auto status = read_status(repo);
  EXPECT_FALSE(status.has_upstream);
  EXPECT_EQ(status.remote_name, "origin");
  EXPECT_EQ(status.remote_url, "https://example.com/owner/repo.git");
  EXPECT_EQ(status.ahead, 0);
  EXPECT_EQ(status.behind, 0);
}

TEST(WithoutUserInformation, RemovesOnlyTheUserPartOfAnAuthority) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://user:token@host.example/owner/repo.git", "https://host.example/owner/repo.git"},
      {"https://token@host.example:8443/repo", "https://host.example:8443/repo"},
      {"https://a@b:c@host.example", "https://host.example"},
      {"ssh://git@host.example/owner/repo.git", "ssh://host.example/owner/repo.git"},
      {"https://host.example/path@v1", "https://host.example/path@v1"},
      {"git@host.example:owner/repo.git", "git@host.example:owner/repo.git"},
      {"/srv/git/repo.git", "/srv/git/repo.git"},
      {"file:///srv/git/repo.git", "file:///srv/git/repo.git"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(without_user_information(url), shown) << url;
}

TEST(ParsePorcelainStatus, ReadsEachLineAsGitWroteIt) {
  struct Expected {
    std::string index;
    std::string path;
    bool staged;
    std::string working;
  };
  const std::string text =
      " M changed.txt\n"
      "R  old name.txt -> new name.txt\r\n"
      "\n"
      "?? \"quoted\\\\name.txt\"\n"
      "MM both\n"
      "A\n"
      "\xE9M latin\n"
      "D  \xC3\xA9t\xC3\xA9.txt";
  const Expected expected[] = {
      {" ", "changed.txt", false, "M"},
      {"R", "new name.txt", true, " "},
      {"?", "quoted\\\\name.txt", false, "?"},
      {"M", "both", true, "M"},
      {"A", "", true, " "},
      {"\xC3\xA9", "latin", true, "M"},
      {"D", "\xC3\xA9t\xC3\xA9.txt", true, " "},
  };
  const auto entries = parse_porcelain_status(text);
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].index_status, expected[i].index);
    EXPECT_EQ(entries[i].path, expected[i].path);
    EXPECT_EQ(entries[i].staged, expected[i].staged);
    EXPECT_EQ(entries[i].working_tree_status, expected[i].working);
  }
  // A fourth byte inside a multi-byte character leaves the path empty.
  EXPECT_EQ(parse_porcelain_status("M \xC3\xA9tude").front().path, "");
}

TEST(ParseAheadBehind, TakesTheFirstTwoWholeNumbers) {
  struct Case {
    std::string_view text;
    std::int64_t ahead;
    std::int64_t behind;
  };
  const Case cases[] = {
      {"3\t5", 3, 5},
      {"7", 7, 0},
      {"", 0, 0},
      {"x 4 y +2", 4, 2},
      {"-1 2", -1, 2},
      {"+-1 1.5 2 9", 2, 9},
      {"99999999999999999999 1", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ahead_behind(c.text), std::make_pair(c.ahead, c.behind)) << c.text;
  }
}

}  // namespace
}  // namespace brindlemoor::git
