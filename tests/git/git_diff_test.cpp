#include "git/panel/git_diff.hpp"
#include "git/panel/git_json.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

// The caller reads the file as the editor does before asking for its diff.
WorkspaceFileDiff diff_of(const std::filesystem::path& root, const std::string& relative_path, bool is_text = true) {
  const std::string content = testing::read_whole_file(root / relative_path);
  return read_workspace_file_diff(root, relative_path, content, is_text, platform::CancelFlag{});
}

TEST(WorkspaceFileDiff, UntrackedTextFileIsShownAsAddedWholly) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "mkdir notes && printf 'first\\nsecond\\nthird\\n' > notes/todo.txt");
  const auto diff = diff_of(repo, "notes/todo.txt");
  EXPECT_EQ(diff.status, "untracked");
  EXPECT_EQ(diff.diff,
            "diff --git a/notes/todo.txt b/notes/todo.txt\n"
            "new file mode 100644\n"
            "--- /dev/null\n"
            "+++ b/notes/todo.txt\n"
            "@@ -0,0 +1,3 @@\n"
            "+first\n"
            "+second\n"
            "+third");
  EXPECT_EQ(workspace_file_diff_json({"d", "untracked"}).dump(), R"({"diff":"d","status":"untracked"})");
}

TEST(WorkspaceFileDiff, BuiltDiffDropsCarriageReturnsAndCountsAnUnfinishedLastLine) {
  EXPECT_EQ(
      untracked_file_diff("a.txt", "one\r\ntwo"),
      "diff --git a/a.txt b/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1,2 @@\n+one\n+two");
}

TEST(WorkspaceFileDiff, StateFollowsWhatGitKnows) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo,
                "printf 'keep\\n' > clean.txt && git add clean.txt && git commit -qm clean && "
                "printf 'changed\\n' >> README.md && printf 'ignored.txt\\n' > .git/info/exclude && "
                "touch ignored.txt && printf '\\000\\001' > image.bin");
  struct Case {
    const char* path;
    bool is_text;
    const char* status;
  };
  const Case cases[] = {
      {"clean.txt", true, "clean"},
      {"ignored.txt", true, "clean"},
      {"image.bin", false, "untracked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto diff = diff_of(repo, c.path, c.is_text);
    EXPECT_EQ(diff.status, c.status);
    EXPECT_EQ(diff.diff, c.is_text ? "" : "Binary untracked file");
  }

  const auto modified = diff_of(repo, "README.md");
  EXPECT_EQ(modified.status, "modified");
  EXPECT_TRUE(modified.diff.starts_with("diff --git a/README.md b/README.md\n")) << modified.diff;
  EXPECT_TRUE(modified.diff.ends_with(" hello\n+changed\n")) << modified.diff;
}

TEST(WorkspaceFileDiff, GitFailuresGiveEmptyDiffs) {
  GitSandbox sandbox;
  const auto fresh = sandbox.folder("fresh");
  sandbox.setup(fresh, "git init -q && printf 'x\\n' > added.txt && git add added.txt");
  const auto added = diff_of(fresh, "added.txt");
  EXPECT_EQ(added.status, "modified");
  EXPECT_EQ(added.diff, "");

  const auto plain = sandbox.folder("plain");
  sandbox.setup(plain, "printf 'x\\n' > file.txt");
  const auto outside = diff_of(plain, "file.txt");
  EXPECT_EQ(outside.status, "unavailable");
  EXPECT_EQ(outside.diff, "");
}

}  // namespace
}  // namespace brindlemoor::git
