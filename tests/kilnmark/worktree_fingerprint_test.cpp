#include "kilnmark/worktree_fingerprint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git/git_test_support.hpp"
#include "support/encoding/sha256.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::write_file;

class WorktreeFingerprintTest : public ::testing::Test {
 protected:
  WorktreeFingerprintTest() {
    sandbox.setup(repo, "printf '*.log\\n' > .gitignore && git add . && git commit -qm ignore");
  }

  std::string fingerprint() {
    auto print = compute_worktree_fingerprint(repo.string());
    EXPECT_TRUE(print) << (print ? "" : print.error().message);
    return print.value_or("");
  }
  std::string git(const std::string& script) { return sandbox.setup(repo, script); }

  testing::GitSandbox sandbox;
  fs::path repo = sandbox.repository("repo");
};

TEST_F(WorktreeFingerprintTest, TheDigestCoversHeadTheDiffAndTheUntrackedFilesInGroups) {
  const std::string head = git("git rev-parse HEAD");
  EXPECT_EQ(fingerprint(), support::sha256_hex(head + "\0\0"s));
  EXPECT_EQ(fingerprint(), fingerprint());

  git("printf 'changed\\n' > README.md");
  const std::string diff = git("git diff --binary --no-ext-diff HEAD -- . ; printf x");
  std::string input = head + "\0"s + diff.substr(0, diff.size() - 1) + "\0"s;
  // 101 untracked files make a group of 100 and a group of one, sorted by path.
  std::string group_paths;
  std::string group_ids;
  for (int i = 0; i <= 100; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
    write_file(repo / name, name);
    if (i == 100) {
      input += group_paths + group_ids + "\0"s;
      group_paths.clear();
      group_ids.clear();
    }
    group_paths += name + "\0"s;
    group_ids += git("git hash-object --no-filters -- " + name) + "\n";
  }
  input += group_paths + group_ids + "\0"s;
  EXPECT_EQ(fingerprint(), support::sha256_hex(input));
}

TEST_F(WorktreeFingerprintTest, OnlyWhatGitWouldCarryChangesIt) {
  write_file(repo / "web" / "node_modules" / "kept.js", "k");
  const std::string before = fingerprint();
  const std::pair<std::string, bool> cases[] = {
      {"mkdir -p node_modules && printf a > node_modules/a.js", false},
      {"mkdir -p .brindlemoor-cache && printf a > .brindlemoor-cache/x", false},
      {"printf a > debug.log", false},
      {"touch README.md", false},
      {"printf b > web/node_modules/b.js", true},
      {"printf 'hellO\\n' > README.md", true},
      {"printf 'k2' > web/node_modules/kept.js", true},
      {"git commit -q --allow-empty -m again", true},
  };
  for (const auto& [script, changes] : cases) {
    const std::string earlier = fingerprint();
    git(script);
    EXPECT_EQ(fingerprint() != earlier, changes) << script;
  }
  EXPECT_NE(fingerprint(), before);
  EXPECT_TRUE(is_fingerprinted_path("web/node_modules/a.js"));
  EXPECT_FALSE(is_fingerprinted_path("node_modules\\a.js"));
}

TEST_F(WorktreeFingerprintTest, ADiffPastTheOutputCapCountsByItsFirstEightMebibytes) {
  const std::string head = git("git rev-parse HEAD");
  std::string lines;
  for (int i = 0; i < 9 * 1024; ++i) lines += std::string(1023, static_cast<char>('a' + i % 26)) + "\n";
  write_file(repo / "README.md", lines);
  git("git diff --binary --no-ext-diff HEAD -- . > ../whole.diff");
  const std::string diff = testing::read_file(sandbox.root() / "whole.diff");
  ASSERT_GT(diff.size(), 8'388'608U);
  EXPECT_EQ(fingerprint(), support::sha256_hex(head + "\0"s + diff.substr(0, 8'388'608) + "\0"s));
}

TEST_F(WorktreeFingerprintTest, AMissingFolderOrARepositoryWithoutCommitsIsRefused) {
  const auto gone = compute_worktree_fingerprint((sandbox.root() / "gone").string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(),
            (ipc::CommandError{"INVALID_STATE", "The agent run is not in a valid state for this operation."}));

  const fs::path fresh = sandbox.folder("fresh");
  sandbox.setup(fresh, "git init -q");
  const auto no_head = compute_worktree_fingerprint(fresh.string());
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error(), (ipc::CommandError{"OPERATION_FAILED", "The agent operation could not be completed."}));
}

}  // namespace
}  // namespace brindlemoor::runs
