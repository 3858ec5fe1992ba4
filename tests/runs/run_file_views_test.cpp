#include "runs/views/run_file_views.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "run_worktree_commands_fixture.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class RunFileViewsTest : public test::RunWorktreeCommandsTest {
 protected:
  json diff(const std::string& path) {
    return call("phase_seven_get_agent_run_diff", {{"runId", run.id}, {"path", path}});
  }
  json file(const std::string& path) {
    return call("phase_seven_get_agent_run_file", {{"runId", run.id}, {"relativePath", path}});
  }
};

TEST_F(RunFileViewsTest, TheDiffShowsBothVersionsOfAChangedFile) {
  write("src/App.TSX", "new\n");
  const auto reply =
      fixture.call_request("phase_seven_get_agent_run_diff", {{"runId", run.id}, {"path", "src/App.TSX"}});
  EXPECT_EQ(
      reply.answer.json,
      R"({"baseContent":"old\n","binary":false,"language":"typescript","path":"src/App.TSX","runContent":"new\n"})");

  in_worktree("rm gone.txt");
  EXPECT_EQ(diff("gone.txt"), (json{{"baseContent", "bye\n"},
                                    {"binary", false},
                                    {"language", "plaintext"},
                                    {"path", "gone.txt"},
                                    {"runContent", ""}}));
  write("notes/new.md", "fresh\n");
  EXPECT_EQ(diff("notes/new.md")["baseContent"], "");
  EXPECT_EQ(diff("notes/new.md")["language"], "markdown");
  // An unchanged file shows its one version on both sides.
  EXPECT_EQ(diff("README.md")["runContent"], "hello\n");
  EXPECT_EQ(diff("README.md")["baseContent"], "hello\n");
}

TEST_F(RunFileViewsTest, BinaryOnEitherSideEmptiesBothContents) {
  std::string late_nul(8100, 'a');
  late_nul[7999] = '\0';
  write("src/App.TSX", late_nul);
  write("added.bin", "x\0y"s);
  for (const std::string path : {"src/App.TSX", "added.bin"}) {
    const json view = diff(path);
    EXPECT_EQ(view["binary"], true) << path;
    EXPECT_EQ(view["baseContent"], "") << path;
    EXPECT_EQ(view["runContent"], "") << path;
  }
  // Binary at the base, text now.
  sandbox.setup(worktree(), "printf 'a\\000b' > blob && git add blob && git commit -qm blob");
  execute("UPDATE agent_runs SET base_commit = ? WHERE id = ?", sandbox.setup(worktree(), "git rev-parse HEAD"),
          run.id);
  write("blob", "text\n");
  EXPECT_EQ(diff("blob")["binary"], true);
  EXPECT_EQ(diff("blob")["runContent"], "");
}

TEST_F(RunFileViewsTest, PathsWithNothingToShowOrOutsideTheWorktreeAreRefused) {
  write("../outside.txt", "outside\n");
  for (const std::string path : {"empty.txt", "../outside.txt", "/etc/hostname", "missing.txt"}) {
    EXPECT_EQ(diff(path), test::agent_operation_failed) << path;
  }
  execute("UPDATE agent_runs SET cleaned_at = 'c' WHERE id = ?", run.id);
  EXPECT_EQ(diff("README.md"), test::agent_operation_failed);
}

TEST_F(RunFileViewsTest, TheFileViewAnswersTheTextWithItsMetadata) {
  write("notes/readme.md", "hello\n");
  const struct timespec times[2] = {{1, 500'000'000}, {1, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (worktree() / "notes/readme.md").c_str(), times, 0), 0);
  const auto reply =
      fixture.call_request("phase_seven_get_agent_run_file", {{"runId", run.id}, {"relativePath", "notes/readme.md"}});
  EXPECT_EQ(reply.answer.json,
            R"({"content":"hello\n","encoding":"utf8","kind":"text","mediaType":"text/plain","modifiedAt":1500,)"
            R"("name":"readme.md","relativePath":"notes/readme.md",)"
            R"("revision":"5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03","size":6})");

  const struct timespec before_1970[2] = {{-2, 500'000'000}, {-2, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (worktree() / "notes/readme.md").c_str(), before_1970, 0), 0);
  EXPECT_EQ(file("notes/readme.md")["modifiedAt"], 0);

  write("exact.txt", std::string(run_file_read_limit, 'a'));
  EXPECT_EQ(file("exact.txt")["size"], run_file_read_limit);
}

TEST_F(RunFileViewsTest, LargeBinaryAndNonTextFilesAreRefused) {
  write("big.txt", std::string(run_file_read_limit + 1, 'a'));
  write("nul.txt", "a\0b"s);
  write("latin1.txt", "caf\xe9\n");
  for (const std::string path : {"big.txt", "nul.txt", "latin1.txt", "missing.txt", "../outside.txt"}) {
    EXPECT_EQ(file(path), test::agent_operation_failed) << path;
  }
  EXPECT_EQ(file("README.md")["content"], "hello\n");
}

TEST_F(RunFileViewsTest, RequestsAreReadByKeyOrAsArraysInKeyOrder) {
  write("src/App.TSX", "new\n");
  EXPECT_EQ(call("phase_seven_get_agent_run_diff", json::array({"src/App.TSX", run.id}))["runContent"], "new\n");
  EXPECT_EQ(call("phase_seven_get_agent_run_file", json::array({"src/App.TSX", run.id}))["content"], "new\n");
  EXPECT_EQ(call("phase_seven_get_agent_run_file",
                 {{"runId", run.id}, {"relativePath", "README.md"}, {"extra", 1}})["content"],
            "hello\n");
  EXPECT_EQ(call("phase_seven_review_agent_run", json::array({run.id}))["runId"], run.id);
  EXPECT_EQ(fixture.call_request("phase_seven_get_agent_run_diff", {{"runId", run.id}}).plain_failure(),
            "invalid args `request` for command `phase_seven_get_agent_run_diff`: missing field `path`");
  EXPECT_EQ(fixture.call_request("phase_seven_get_agent_run_file", {{"relativePath", "README.md"}}).plain_failure(),
            "invalid args `request` for command `phase_seven_get_agent_run_file`: missing field `runId`");
}

TEST(RunFileLanguageTest, TheExtensionNamesTheLanguage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"src/App.TSX", "typescript"}, {"a.mjs", "javascript"},
      {"doc/READ.Md", "markdown"},   {"x.yml", "yaml"},
      {"Makefile", "plaintext"},     {".gitignore", "plaintext"},
      {"a.cpp", "plaintext"},        {"dir.rs/file", "plaintext"},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(language_for_file_extension(path), language) << path;
}

}  // namespace
}  // namespace brindlemoor::runs
