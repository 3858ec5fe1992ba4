// The views of a team run's integrated result as the front end asks for
// them: one file, one path beside the workspace's copy, and the review.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "files/workspace/file_revision.hpp"
#include "support/random/uuid.hpp"
#include "team_result_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teams::TeamRunStatus;
using brindlemoor::testing::write_file;

class TeamRunResultViewsTest : public TeamResultTest {
 protected:
  json file(const std::string& id, const std::string& path) {
    return fixture.call_request("phase_seven_get_team_run_file", {{"relativePath", path}, {"runId", id}}).value();
  }
  json diff(const std::string& id, const std::string& path) {
    return fixture.call_request("phase_seven_get_team_run_diff", {{"path", path}, {"runId", id}}).value();
  }
  json review(const std::string& id) {
    return fixture.call_request("phase_seven_review_team_run", {{"runId", id}}).value();
  }
};

TEST_F(TeamRunResultViewsTest, TheRunIdThenThePathAreAdmittedBeforeTheRunIsRead) {
  const std::string id = stored_run(TeamRunStatus::AwaitingReview);
  const std::string missing = support::new_uuid_text();
  const struct {
    const char* what;
    std::string id;
    std::string path;
    json expected;
  } cases[] = {
      {"a run id that is no UUID", "abc", "a.txt", invalid_request},
      {"a path leaving the worktree, of a run that does not exist", missing, "../x", invalid_request},
      {"an absolute path", id, "/etc/passwd", invalid_request},
      {"a backslash", id, "a\\b.txt", invalid_request},
      {"the path \".\"", id, ".", invalid_request},
      {"a run that does not exist", missing, "a.txt", record_not_found},
      {"the run's id in braces", "{" + id + "}", "a.txt", record_not_found},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file(c.id, c.path), c.expected) << c.what;
    EXPECT_EQ(diff(c.id, c.path), c.expected) << c.what;
  }
  EXPECT_EQ(review("abc"), invalid_request);
  EXPECT_EQ(review(missing), record_not_found);
}

TEST_F(TeamRunResultViewsTest, FileAndReviewShowOnlyAResultUnderReviewWhileTheDiffNeedsOnlyItsWorktree) {
  for (const auto status : {TeamRunStatus::Completed, TeamRunStatus::Blocked, TeamRunStatus::Executing}) {
    SCOPED_TRACE(teams::team_run_status_text(status));
    const std::string id = stored_run(status);
    EXPECT_EQ(file(id, "a.txt"), invalid_state);
    EXPECT_EQ(review(id), invalid_state);
    EXPECT_EQ(diff(id, "a.txt")["runContent"], "changed\n");
  }

  const std::string blank = stored_run(TeamRunStatus::AwaitingReview);
  execute("UPDATE team_runs SET integration_worktree_path = ' ', integration_base_commit = ' ' WHERE id = ?", blank);
  EXPECT_EQ(file(blank, "a.txt"), invalid_state);
  EXPECT_EQ(review(blank), invalid_state);

  // A cleaned-up run has no worktree to show at all.
  const std::string cleaned = stored_run(TeamRunStatus::ReadyToApply);
  execute("UPDATE team_runs SET integration_worktree_path = NULL, integration_base_commit = NULL WHERE id = ?", cleaned);
  EXPECT_EQ(file(cleaned, "a.txt"), invalid_state);
  EXPECT_EQ(diff(cleaned, "a.txt"), invalid_state);
  EXPECT_EQ(review(cleaned), invalid_state);
}

TEST_F(TeamRunResultViewsTest, TheFileViewAnswersTextOnly) {
  const std::string id = stored_run(TeamRunStatus::ReadyToApply);
  const json answer = file(id, "c.txt");
  ASSERT_TRUE(answer.contains("content")) << answer;
  const json expected{{"content", "new\n"},
                      {"encoding", "utf8"},
                      {"kind", "text"},
                      {"mediaType", "text/plain"},
                      {"modifiedAt", answer["modifiedAt"]},
                      {"name", "c.txt"},
                      {"relativePath", "c.txt"},
                      {"revision", files::sha256_hex("new\n")},
                      {"size", 4}};
  EXPECT_EQ(answer, expected);
  EXPECT_GT(answer["modifiedAt"].get<std::uint64_t>(), 1'600'000'000'000U);
  EXPECT_EQ(answer.begin().key(), "content");

  std::string nul_at_7999(8100, 'x');
  nul_at_7999[7999] = '\0';
  std::string nul_at_8000(8100, 'x');
  nul_at_8000[8000] = '\0';
  write_file(integration / "deep" / "at7999.txt", nul_at_7999);
  write_file(integration / "deep" / "at8000.txt", nul_at_8000);
  write_file(integration / "latin1.txt", "caf\xe9\n");
  EXPECT_EQ(file(id, "deep/at7999.txt"), operation_failed);
  const json kept = file(id, "deep/at8000.txt");
  EXPECT_EQ(kept["content"], nul_at_8000);
  EXPECT_EQ(kept["name"], "at8000.txt");
  for (const char* refused : {"latin1.txt", "deep", "b.txt"}) {
    EXPECT_EQ(file(id, refused), operation_failed) << refused;
  }
}

TEST_F(TeamRunResultViewsTest, TheDiffSetsTheWorkspaceAsItIsNowBesideTheIntegratedResult) {
  const std::string id = stored_run(TeamRunStatus::AwaitingReview);
  write_file(repo / "a.txt", "the user's own\n");
  write_file(repo / "App.TSX", "export {}\n");
  write_file(repo / "latin1.txt", "caf\xe9\n");
  fs::create_directories(integration / "docs");
  const struct {
    const char* path;
    json expected;
  } cases[] = {
      {"a.txt", {{"baseContent", "the user's own\n"}, {"binary", false}, {"language", "plaintext"},
                 {"path", "a.txt"}, {"runContent", "changed\n"}}},
      {"b.txt", {{"baseContent", "two\n"}, {"binary", false}, {"language", "plaintext"},
                 {"path", "b.txt"}, {"runContent", ""}}},
      {"c.txt", {{"baseContent", ""}, {"binary", false}, {"language", "plaintext"},
                 {"path", "c.txt"}, {"runContent", "new\n"}}},
      {"App.TSX", {{"baseContent", "export {}\n"}, {"binary", false}, {"language", "typescript"},
                   {"path", "App.TSX"}, {"runContent", ""}}},
      {"latin1.txt", {{"baseContent", "caf\xef\xbf\xbd\n"}, {"binary", false}, {"language", "plaintext"},
                      {"path", "latin1.txt"}, {"runContent", ""}}},
      {"docs", {{"baseContent", ""}, {"binary", true}, {"language", "plaintext"},
                {"path", "docs"}, {"runContent", ""}}},
      {"README.md", {{"baseContent", "hello\n"}, {"binary", false}, {"language", "markdown"},
                     {"path", "README.md"}, {"runContent", "hello\n"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(diff(id, c.path), c.expected) << c.path;
  EXPECT_EQ(diff(id, "nowhere/config.YML"), operation_failed);
  write_file(integration / "nowhere" / "config.YML", "a: 1\n");
  EXPECT_EQ(diff(id, "nowhere/config.YML")["language"], "yaml");

  // One side over the read limit fails the view rather than showing it empty.
  write_file(repo / "big.txt", std::string(4'194'305, 'x'));
  write_file(integration / "big.txt", "small\n");
  EXPECT_EQ(diff(id, "big.txt"), operation_failed);
}

TEST_F(TeamRunResultViewsTest, TheReviewListsTheIntegratedChangesAgainstTheIntegrationBase) {
  const std::string id = stored_run(TeamRunStatus::AwaitingReview);
  const json answer = review(id);
  ASSERT_TRUE(answer.contains("files")) << answer;
  EXPECT_EQ(answer["baseCommit"], base);
  EXPECT_EQ(answer["branchName"], "");
  EXPECT_EQ(answer["runId"], id);
  EXPECT_EQ(answer["verification"], nullptr);
  EXPECT_EQ(answer["canApply"], true);
  json listed = json::array();
  for (const auto& entry : answer["files"]) listed.push_back(entry["path"].get<std::string>() + " " + entry["status"].get<std::string>());
  EXPECT_EQ(listed, json::array({"a.txt modified", "b.txt deleted", "c.txt added"}));
  EXPECT_EQ(answer["totalAdditions"], 2);
  EXPECT_EQ(answer["totalDeletions"], 2);

  sandbox.setup(integration, "git checkout -q -- . && rm c.txt");
  const json unchanged = review(id);
  EXPECT_EQ(unchanged["files"], json::array());
  EXPECT_EQ(unchanged["canApply"], false);

  fs::remove_all(integration);
  EXPECT_EQ(review(id), operation_failed);
  EXPECT_EQ(file(id, "a.txt"), operation_failed);
  EXPECT_EQ(diff(id, "a.txt")["runContent"], "");
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
