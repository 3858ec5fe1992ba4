#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>

#include "git/checkpoints/checkpoints.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"
#include "threads/apply/thread_apply_operations.hpp"
#include "threads/apply/thread_apply_paths.hpp"
#include "threads/apply/thread_rebase.hpp"
#include "threads/store/thread_creation_checks.hpp"
#include "threads/thread_worktree_test_support.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::threads::test {
namespace {

constexpr std::string_view create_thread = "phase_eleven_create_workspace_thread";
constexpr std::string_view review_thread = "phase_eleven_review_workspace_thread";
constexpr std::string_view apply = "phase_eleven_apply_workspace_thread";

class ThreadApplyTest : public ThreadWorktreeTest {
 protected:
  // A thread whose agent changed app.txt and added notes.md.
  ThreadApplyTest() {
    const json thread = answer(create_thread, request())["thread"];
    id_ = thread["id"];
    worktree_ = thread["worktreePath"].get<std::string>();
    testing::write_file(worktree_ / "app.txt", "one\nthread\n");
    testing::write_file(worktree_ / "notes.md", "notes\n");
  }

  json apply_request(json paths = nullptr, json strategy = nullptr) const {
    return {{"threadId", id_}, {"changedPaths", std::move(paths)}, {"conflictStrategy", std::move(strategy)}};
  }
  std::size_t operations() {
    std::size_t count = 0;
    auto db = storage::lock_database(database());
    auto rows = db->connection().prepare("SELECT COUNT(*) FROM workspace_thread_apply_operations");
    if (rows && rows->step() && rows->int64(0)) count = static_cast<std::size_t>(*rows->int64(0));
    return count;
  }
  std::vector<WorkspaceThreadEvent> events() {
    auto page = load_workspace_thread_page(*state_, id_, std::nullopt, std::nullopt);
    return page ? page->events : std::vector<WorkspaceThreadEvent>{};
  }
  json reviewed_paths() {
    json paths = json::array();
    const json reviewed = answer(review_thread, {{"threadId", id_}});
    for (const auto& file : reviewed["files"]) paths.push_back(file["path"]);
    return paths;
  }

  std::string id_;
  fs::path worktree_;
};

TEST_F(ThreadApplyTest, AbortWithAConflictChangesNothingButTheCheckpoint) {
  testing::write_file(workspace_ / "app.txt", "one\nworkspace\n");
  const json result = answer(apply, apply_request());
  EXPECT_EQ(result["outcome"], "conflicts");
  EXPECT_TRUE(result["appliedCheckpoint"].is_null());
  EXPECT_EQ(result["conflicts"], json::array({"app.txt"}));
  EXPECT_EQ(result["checkpoint"]["label"], "Before applying thread " + id_.substr(0, 8));
  EXPECT_EQ(result["checkpoint"]["reason"], "pre-apply");
  EXPECT_TRUE(result["snapshot"].is_object());
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nworkspace\n");
  EXPECT_FALSE(fs::exists(workspace_ / "notes.md"));
  EXPECT_FALSE(load(id_).applied_at);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(operations(), 0U);
}

TEST_F(ThreadApplyTest, AFullApplyMarksTheThreadAndMovesItsWorktreeOntoTheWorkspace) {
  const json result = answer(apply, apply_request());
  EXPECT_EQ(result["outcome"], "applied");
  EXPECT_EQ(result["appliedCheckpoint"]["label"], "After applying thread " + id_.substr(0, 8));
  EXPECT_EQ(result["appliedCheckpoint"]["reason"], "manual");
  EXPECT_EQ(result["conflicts"], json::array());
  EXPECT_TRUE(result["thread"]["appliedAt"].is_string());
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(testing::read_file(workspace_ / "notes.md"), "notes\n");

  const auto logged = events();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].kind, CanonicalEventKind::AssistantMessage);
  EXPECT_EQ(logged[0].role, "system");
  EXPECT_EQ(logged[0].status, "completed");
  EXPECT_EQ(logged[0].title, "Changes applied");
  EXPECT_EQ(logged[0].text, "Thread changes applied to the workspace. A pre-apply checkpoint was created.");
  EXPECT_EQ(logged[0].payload, (json{{"appliedCheckpointId", result["appliedCheckpoint"]["id"]},
                                     {"outcome", "applied"},
                                     {"preApplyCheckpointId", result["checkpoint"]["id"]}}));
  EXPECT_EQ(operations(), 1U);

  EXPECT_EQ(git("status --porcelain", worktree_), "");
  EXPECT_EQ(git("log -1 --format=%s", worktree_), "Brindlemoor applied thread " + id_.substr(0, 8));
  EXPECT_EQ(reviewed_paths(), json::array());
  EXPECT_EQ(failure(apply, apply_request()),
            error("THREAD_ALREADY_APPLIED", "This thread has no new changes to apply yet. Continue the conversation first."));
}

// Two applies of one thread sent together: the second starts once the first
// has ended and is refused as applied before it makes a checkpoint of its own.
TEST_F(ThreadApplyTest, TwoAppliesAtOnceApplyOnceBehindOneCheckpoint) {
  std::vector<std::future<testing::Reply>> sent;
  for (int i = 0; i < 2; ++i) sent.push_back(fixture_.send(apply, {{"request", apply_request()}}));
  std::vector<json> refusals;
  int applied = 0;
  for (auto& reply : sent) {
    ASSERT_EQ(reply.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const auto answered = reply.get();
    if (answered.answer.ok) {
      EXPECT_EQ(answered.value()["outcome"], "applied");
      ++applied;
    } else {
      refusals.push_back(answered.value());
    }
  }
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(refusals, std::vector<json>{error("THREAD_ALREADY_APPLIED",
                                              "This thread has no new changes to apply yet. Continue the conversation "
                                              "first.")});
  auto summary = workspaces::load_workspace_summary(*state_, workspace_id);
  ASSERT_TRUE(summary);
  auto checkpoints = git::list_git_checkpoints(*summary, platform::CancelFlag{});
  ASSERT_TRUE(checkpoints);
  EXPECT_EQ(std::ranges::count_if(
                *checkpoints, [](const auto& checkpoint) { return checkpoint.label.starts_with("Before applying"); }),
            1);
  EXPECT_EQ(operations(), 1U);
}

// An apply is journalled while it changes the workspace. A start after a
// kill in that time names the checkpoint that holds the workspace as it was,
// and leaves the workspace as it found it; a recorded apply only settles.
TEST_F(ThreadApplyTest, AnApplyCutShortIsNamedAtTheNextStartWithItsCheckpoint) {
  const json applied = answer(apply, apply_request());
  const std::string recorded = applied["checkpoint"]["id"];
  auto journal = storage::list_creations(database());
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->empty());

  for (const std::string& checkpoint : {recorded, std::string("cut-short")}) {
    ASSERT_TRUE(storage::record_creation(database(), {.kind = storage::CreationKind::thread_apply,
                                                      .owner_id = id_,
                                                      .repository = worktree_.string(),
                                                      .path = workspace_.string(),
                                                      .base_commit = checkpoint}));
  }
  const std::string workspace_before = git("status --porcelain");
  const auto swept =
      git::finish_interrupted_creations(database(), threads::thread_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->named, 1U);
  EXPECT_EQ(swept->kept, std::vector<std::string>{workspace_.string() + " (an apply of thread " + id_ +
                                                  " into it was cut short; checkpoint cut-short holds it as it was "
                                                  "before)"});
  EXPECT_EQ(git("status --porcelain"), workspace_before);
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nthread\n");
}

// A failure whose undo cannot put the workspace back (here the re-base's
// hook makes the workspace folder immutable, so nothing can be removed from
// it) keeps the journal's row, so that the next start names the checkpoint
// rather than nothing at all.
TEST_F(ThreadApplyTest, AFailureThatCannotBeUndoneLeavesItsRowForTheNextStart) {
  const auto immutable = [](const fs::path& folder, bool on) {
    return std::system(("chattr " + std::string(on ? "+i '" : "-i '") + folder.string() + "' 2>/dev/null").c_str()) ==
           0;
  };
  if (!immutable(worktree_, true)) GTEST_SKIP() << "this file system keeps no immutable flag";
  immutable(worktree_, false);
  struct Mutable {
    std::function<void()> restore;
    ~Mutable() { restore(); }
  } restore_workspace{[&] { immutable(workspace_, false); }};
  const fs::path hook = workspace_ / ".git" / "hooks" / "pre-commit";
  testing::write_file(hook, "#!/bin/sh\nchattr +i '" + workspace_.string() + "'\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);
  EXPECT_EQ(failure(apply, apply_request()),
            error("THREAD_APPLY_FAILED", "The isolated thread changes could not be applied."));
  auto journal = storage::list_creations(database());
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->size(), 1U);
  EXPECT_EQ(journal->front().kind, storage::CreationKind::thread_apply);

  immutable(workspace_, false);
  const auto swept =
      git::finish_interrupted_creations(database(), threads::thread_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  ASSERT_EQ(swept->kept.size(), 1U);
  EXPECT_NE(swept->kept.front().find("was cut short; checkpoint " + journal->front().base_commit), std::string::npos);
}

TEST_F(ThreadApplyTest, APartialApplyLeavesTheRestForLater) {
  const json result = answer(apply, apply_request(json::array({"notes.md"})));
  EXPECT_EQ(result["outcome"], "partially-applied");
  EXPECT_TRUE(result["thread"]["appliedAt"].is_null());
  EXPECT_EQ(testing::read_file(workspace_ / "notes.md"), "notes\n");
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].title, "Selected thread changes applied");
  EXPECT_EQ(logged[0].text,
            "Selected thread changes were applied to the workspace. Remaining changes are still available for review.");
  EXPECT_EQ(logged[0].payload["changedPaths"], json::array({"notes.md"}));
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt"}));

  EXPECT_EQ(answer(apply, apply_request())["outcome"], "applied");
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(operations(), 2U);
}

TEST_F(ThreadApplyTest, AChangeTheAgentCommittedSurvivesAPartialApplyThatDidNotSelectIt) {
  git("add app.txt && git -c user.name=a -c user.email=a@b commit -qm agent", worktree_);
  EXPECT_EQ(answer(apply, apply_request(json::array({"notes.md"})))["outcome"], "partially-applied");
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt"}));
}

TEST_F(ThreadApplyTest, AFailedRebuildPutsTheUnappliedChangesBack) {
  testing::write_file(workspace_ / ".git" / "hooks" / "pre-commit", "#!/bin/sh\nexit 1\n");
  fs::permissions(workspace_ / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
  EXPECT_EQ(failure(apply, apply_request(json::array({"notes.md"}))),
            error("THREAD_APPLY_FAILED", "The isolated thread changes could not be applied."));
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
}

TEST_F(ThreadApplyTest, ConflictStrategiesSettleTheConflictingPath) {
  testing::write_file(workspace_ / "app.txt", "one\nworkspace\n");
  const json kept = answer(apply, apply_request(nullptr, "keep-workspace"));
  EXPECT_EQ(kept["outcome"], "applied");
  EXPECT_EQ(kept["conflicts"], json::array({"app.txt"}));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nworkspace\n");
  EXPECT_EQ(testing::read_file(workspace_ / "notes.md"), "notes\n");
}

TEST_F(ThreadApplyTest, UseThreadTakesTheThreadsVersionAndStagesIt) {
  testing::write_file(workspace_ / "app.txt", "one\nworkspace\n");
  const json taken = answer(apply, apply_request(nullptr, {{"use-thread", nullptr}}));
  EXPECT_EQ(taken["conflicts"], json::array({"app.txt"}));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(git("diff --cached --name-only"), "app.txt");
}

TEST_F(ThreadApplyTest, RefusalsComeBeforeAnyCheckpoint) {
  std::vector<std::string> many(257, "notes.md");
  struct Case {
    std::string what;
    json request;
    json expected;
  };
  const Case cases[] = {
      {"257 paths", apply_request(many), invalid_argument},
      {"the same path twice", apply_request(json::array({"notes.md", "notes.md"})), invalid_argument},
      {"a dot piece", apply_request(json::array({"./notes.md"})), invalid_argument},
      {"a trailing slash", apply_request(json::array({"notes.md/"})), invalid_argument},
      {"two slashes", apply_request(json::array({"a//notes.md"})), invalid_argument},
      {"not reviewed", apply_request(json::array({"other.md"})), invalid_argument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(apply, c.request), c.expected);
  }
  EXPECT_EQ(git("for-each-ref refs/brindlemoor"), "");

  ASSERT_TRUE(set_workspace_thread_status(database(), id_, ThreadStatus::running));
  EXPECT_EQ(failure(apply, apply_request()),
            error("THREAD_BUSY", "Wait for the active thread turn to finish or stop it first."));
  ASSERT_TRUE(set_workspace_thread_status(database(), id_, ThreadStatus::idle));
  fs::remove(worktree_ / "notes.md");
  testing::write_file(worktree_ / "app.txt", "one\n");
  EXPECT_EQ(failure(apply, apply_request()), error("NO_THREAD_CHANGES", "This thread has no changes ready to apply."));
}

TEST_F(ThreadApplyTest, TheWorktreeMovesOnlyOnTheThreadsOwnBranchAndNeverInTheWorkspace) {
  testing::write_file(workspace_ / "app.txt", "one\nworkspace\n");
  git("checkout -q -b brindlemoor/own");
  const auto thread = load(id_);
  const platform::CancelFlag cancel;
  const std::vector<std::string> selection = {"app.txt"};
  const auto refused = [&](const fs::path& worktree, const std::string& branch) {
    return !rebase_thread_worktree_fully(worktree, workspace_, branch, "m", cancel) &&
           !rebase_thread_worktree_partially(worktree, workspace_, branch, thread.base_commit, selection, "m",
                                             cancel) &&
           !rebuild_thread_worktree(worktree, workspace_, branch, thread.base_commit, selection, "m", cancel);
  };
  EXPECT_TRUE(refused(worktree_, "brindlemoor"));
  EXPECT_TRUE(refused(worktree_, "feature/" + id_.substr(0, 8) + "/codex"));
  EXPECT_TRUE(refused(workspace_ / ".", "brindlemoor/own"));
  git("checkout -q --detach", worktree_);
  EXPECT_TRUE(refused(worktree_, thread.branch_name));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\nworkspace\n");
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(testing::read_file(worktree_ / "notes.md"), "notes\n");
}

TEST_F(ThreadApplyTest, ALinkLeadingOutOfTheWorkspaceStopsTheWholeApplyAndAnInsideLinkGoesIn) {
  const fs::path outside = sandbox_.folder("outside") / "secret.txt";
  testing::write_file(outside, "outside\n");
  fs::remove(worktree_ / "app.txt");
  fs::create_symlink(outside, worktree_ / "app.txt");
  const std::string status_before = git("status --porcelain");

  const json reviewed = answer(review_thread, {{"threadId", id_}});
  ASSERT_EQ(reviewed["files"].size(), 2U);
  EXPECT_EQ(reviewed["files"][0]["path"], "app.txt");
  EXPECT_EQ(reviewed["files"][0]["status"], "type-changed");
  EXPECT_EQ(reviewed["files"][0]["linkTarget"], outside.string());
  EXPECT_FALSE(reviewed["files"][1].contains("linkTarget"));

  EXPECT_EQ(failure(apply, apply_request()),
            error("THREAD_APPLY_FAILED",
                  "The isolated thread changes could not be applied: app.txt is a link that leads outside the "
                  "workspace."));
  EXPECT_FALSE(fs::is_symlink(workspace_ / "app.txt"));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  EXPECT_FALSE(fs::exists(workspace_ / "notes.md"));
  EXPECT_EQ(git("status --porcelain"), status_before);
  EXPECT_EQ(testing::read_file(outside), "outside\n");
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));
  EXPECT_EQ(operations(), 0U);

  fs::remove(worktree_ / "app.txt");
  fs::create_symlink("notes.md", worktree_ / "app.txt");
  EXPECT_EQ(answer(apply, apply_request())["outcome"], "applied");
  EXPECT_EQ(fs::read_symlink(workspace_ / "app.txt"), "notes.md");
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "notes\n");
}

TEST_F(ThreadApplyTest, AFailedApplyLeavesTheWorkspaceAndTheThreadAsTheyWere) {
  testing::write_file(workspace_ / "own.txt", "the user's\n");
  testing::write_file(workspace_ / "staged.txt", "staged\n");
  git("add staged.txt");
  testing::write_file(workspace_ / "staged.txt", "staged, then edited\n");
  const std::string status_before = git("status --porcelain");
  const std::string worktree_head = git("rev-parse HEAD", worktree_);
  // The re-base commits in the thread's worktree, after the changes went in.
  const fs::path hook = workspace_ / ".git" / "hooks" / "pre-commit";
  testing::write_file(hook, "#!/bin/sh\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);

  EXPECT_EQ(failure(apply, apply_request()),
            error("THREAD_APPLY_FAILED", "The isolated thread changes could not be applied."));
  EXPECT_EQ(git("status --porcelain"), status_before);
  EXPECT_EQ(git("diff --cached --name-only"), "staged.txt");
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  EXPECT_EQ(testing::read_file(workspace_ / "staged.txt"), "staged, then edited\n");
  EXPECT_FALSE(fs::exists(workspace_ / "notes.md"));
  EXPECT_EQ(git("rev-parse HEAD", worktree_), worktree_head);
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));
  EXPECT_FALSE(load(id_).applied_at);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(operations(), 0U);

  fs::remove(hook);
  EXPECT_EQ(answer(apply, apply_request())["outcome"], "applied");
  EXPECT_EQ(testing::read_file(workspace_ / "notes.md"), "notes\n");
}

TEST_F(ThreadApplyTest, AFailedThreadUpdateTakesTheApplyAndItsOperationBack) {
  run_sql(
      "CREATE TRIGGER refuse_applied BEFORE UPDATE OF applied_at ON workspace_threads "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string status_before = git("status --porcelain");
  EXPECT_EQ(failure(apply, apply_request())["code"], "STORAGE_FAILED");
  EXPECT_EQ(git("status --porcelain"), status_before);
  EXPECT_EQ(operations(), 0U);
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));
  run_sql("DROP TRIGGER refuse_applied");
  EXPECT_EQ(answer(apply, apply_request())["outcome"], "applied");
  EXPECT_EQ(operations(), 1U);
}

// Once the changes have landed and the thread records them, an event that
// cannot be appended is named in the answer, not answered as a failed apply.
TEST_F(ThreadApplyTest, AnEventThatCannotBeRecordedAfterTheApplyIsNamedInItsAnswer) {
  run_sql(
      "CREATE TRIGGER refuse_event BEFORE INSERT ON workspace_thread_events "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const json result = answer(apply, apply_request());
  EXPECT_EQ(result["outcome"], "applied");
  EXPECT_EQ(result["notShown"], json::array({"event"}));
  EXPECT_TRUE(result["thread"]["appliedAt"].is_string());
  EXPECT_TRUE(result["snapshot"].is_object());
  EXPECT_EQ(testing::read_file(workspace_ / "notes.md"), "notes\n");
  EXPECT_TRUE(load(id_).applied_at);
  EXPECT_EQ(operations(), 1U);
}

TEST_F(ThreadApplyTest, ACommittedLinkTheThreadTurnedIntoAFolderIsApplied) {
  const fs::path outside = sandbox_.folder("outside");
  fs::create_symlink(outside, workspace_ / "ext");
  git("add ext && git commit -qm link");
  const json thread = answer(create_thread, request())["thread"];
  const fs::path worktree = thread["worktreePath"].get<std::string>();
  fs::remove(worktree / "ext");
  testing::write_file(worktree / "ext" / "a.txt", "a\n");

  const json result = answer(apply, {{"threadId", thread["id"]}, {"conflictStrategy", "use-thread"}});
  EXPECT_EQ(result["outcome"], "applied");
  EXPECT_FALSE(fs::is_symlink(workspace_ / "ext"));
  EXPECT_EQ(testing::read_file(workspace_ / "ext" / "a.txt"), "a\n");
  EXPECT_TRUE(fs::is_empty(outside));
}

constexpr std::string_view undo = "phase_eleven_undo_workspace_thread_apply";

class ThreadUndoTest : public ThreadApplyTest {
 protected:
  // The thread fully applied; the request that takes it back.
  json apply_all() {
    const json applied = answer(apply, apply_request());
    return {{"threadId", id_},
            {"preApplyCheckpointId", applied["checkpoint"]["id"]},
            {"appliedCheckpointId", applied["appliedCheckpoint"]["id"]}};
  }
  std::vector<std::string> event_titles() {
    std::vector<std::string> titles;
    for (const auto& event : events()) titles.push_back(event.title.value_or(""));
    return titles;
  }
};

TEST_F(ThreadUndoTest, AnUndoRestoresTheWorkspaceAndShowsTheThreadsChangesAgain) {
  testing::write_file(workspace_ / "own.txt", "the user's\n");
  json request = apply_all();
  request["changedPaths"] = json::array({"notes.md", "app.txt"});
  const json result = answer(undo, request);
  EXPECT_EQ(result["outcome"], "undone");
  EXPECT_EQ(result["conflicts"], json::array());
  EXPECT_TRUE(result["thread"]["appliedAt"].is_null());
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  EXPECT_FALSE(fs::exists(workspace_ / "notes.md"));
  EXPECT_EQ(testing::read_file(workspace_ / "own.txt"), "the user's\n");

  const std::string base = result["thread"]["baseCommit"];
  EXPECT_EQ(git("log -1 --format=%s " + base), "Brindlemoor undo baseline " + id_.substr(0, 8));
  EXPECT_EQ(git("show " + base + ":own.txt"), "the user's");
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
  const json reviewed = answer(review_thread, {{"threadId", id_}});
  EXPECT_EQ(reviewed["canApply"], true);
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));

  const auto logged = events();
  ASSERT_EQ(logged.size(), 2U);
  EXPECT_EQ(logged[1].kind, CanonicalEventKind::AssistantMessage);
  EXPECT_EQ(logged[1].role, "system");
  EXPECT_EQ(logged[1].title, "Changes undone");
  EXPECT_EQ(logged[1].text, "The applied thread changes were undone. They are available for review again.");
  EXPECT_EQ(logged[1].payload, (json{{"appliedCheckpointId", request["appliedCheckpointId"]},
                                     {"changedPaths", {"app.txt", "notes.md"}},
                                     {"outcome", "undone"},
                                     {"preApplyCheckpointId", request["preApplyCheckpointId"]}}));

  request["changedPaths"] = json::array({"notes.md", "app.txt"});
  EXPECT_EQ(answer(undo, request)["outcome"], "already-undone");
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  EXPECT_EQ(event_titles(), (std::vector<std::string>{"Changes applied", "Changes undone", "Changes undone"}));
}

TEST_F(ThreadUndoTest, AWorkspaceThatMovedOnConflictsUntilTheEditGoes) {
  const json request = apply_all();
  testing::write_file(workspace_ / "app.txt", "one\nedited\n");
  const json result = answer(undo, request);
  EXPECT_EQ(result["outcome"], "conflicts");
  EXPECT_EQ(result["conflicts"], json::array({"app.txt"}));
  EXPECT_TRUE(result["thread"]["appliedAt"].is_string());
  EXPECT_EQ(event_titles(), std::vector<std::string>{"Changes applied"});

  testing::write_file(workspace_ / "app.txt", "one\nthread\n");
  const json undone = answer(undo, request);
  EXPECT_EQ(undone["outcome"], "undone");
  EXPECT_EQ(undone["thread"]["baseCommit"], head_) << "nothing else was uncommitted in the workspace";
}

TEST_F(ThreadUndoTest, TheRequestMustNameTheApplyExactly) {
  testing::write_file(worktree_ / "docs" / "guide.md", "guide\n");
  const json request = apply_all();
  const auto with = [&](std::string_view key, json value) {
    json changed = request;
    changed[std::string(key)] = std::move(value);
    return changed;
  };
  struct Case {
    std::string what;
    json request;
    json expected;
  };
  const Case cases[] = {
      {"a path missing", with("changedPaths", json::array({"app.txt"})), invalid_state},
      {"no paths", with("changedPaths", json::array()), invalid_state},
      {"a .. piece", with("changedPaths", json::array({"../app.txt", "notes.md"})), invalid_argument},
      {"not a uuid", with("appliedCheckpointId", "checkpoint"), invalid_argument},
      {"no such apply", with("appliedCheckpointId", support::new_uuid_text()), invalid_state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(undo, c.request), c.expected);
  }
  run_sql("UPDATE workspace_thread_apply_operations SET status = 'undoing'");
  EXPECT_EQ(failure(undo, request),
            error("UNDO_IN_PROGRESS", "Another undo is already being applied. Try again shortly."));
  run_sql("UPDATE workspace_thread_apply_operations SET status = 'applied'");
  ASSERT_TRUE(set_workspace_thread_status(database(), id_, ThreadStatus::running));
  EXPECT_EQ(failure(undo, request),
            error("THREAD_BUSY", "Wait for the active thread turn to finish or stop it first."));
  ASSERT_TRUE(set_workspace_thread_status(database(), id_, ThreadStatus::idle));
  EXPECT_EQ(answer(undo, with("changedPaths", json::array({"notes.md", "docs\\guide.md", "app.txt"})))["outcome"],
            "undone");
}

TEST_F(ThreadUndoTest, AFailedRebuildPutsTheThreadsVersionsBackAndHandsTheClaimBack) {
  const json request = apply_all();
  testing::write_file(workspace_ / "own.txt", "the user's\n");
  const fs::path hook = workspace_ / ".git" / "hooks" / "pre-commit";
  testing::write_file(hook, "#!/bin/sh\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);
  EXPECT_EQ(failure(undo, request), error("THREAD_APPLY_FAILED", "The isolated thread changes could not be applied."));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
  EXPECT_EQ(testing::read_file(worktree_ / "notes.md"), "notes\n");

  fs::remove(hook);
  EXPECT_EQ(answer(undo, request)["outcome"], "already-undone");
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));
}

TEST_F(ThreadUndoTest, AFailedThreadUpdateHandsTheClaimBackSoARepeatedUndoFinishes) {
  const json request = apply_all();
  // The base commit moves after the workspace is reverted and the worktree rebuilt.
  run_sql(
      "CREATE TRIGGER refuse_base BEFORE UPDATE OF base_commit ON workspace_threads "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(failure(undo, request), error("STORAGE_FAILED", "Persistent workspace thread state could not be updated."));
  EXPECT_EQ(testing::read_file(workspace_ / "app.txt"), "one\n");
  run_sql("DROP TRIGGER refuse_base");
  EXPECT_EQ(answer(undo, request)["outcome"], "already-undone");
  EXPECT_FALSE(load(id_).applied_at);
  EXPECT_EQ(reviewed_paths(), json::array({"app.txt", "notes.md"}));
}

TEST_F(ThreadUndoTest, TheApplyIsFoundBehindAHundredLaterCheckpoints) {
  const json request = apply_all();
  git("rev-parse HEAD >/dev/null && for i in $(seq 1 101); do git update-ref "
      "\"refs/brindlemoor/checkpoints/zz-${i}_manual_$(cat /proc/sys/kernel/random/uuid)\" HEAD; done");
  EXPECT_EQ(git("for-each-ref refs/brindlemoor/checkpoints | wc -l"), "103");
  EXPECT_EQ(answer(undo, request)["outcome"], "undone");
}

TEST_F(ThreadUndoTest, WorkTheAgentCommittedAfterTheApplySurvivesTheRebuild) {
  const json request = apply_all();
  testing::write_file(worktree_ / "later.md", "later\n");
  git("add later.md && git -c user.name=a -c user.email=a@b commit -qm later", worktree_);
  EXPECT_EQ(answer(undo, request)["outcome"], "undone");
  EXPECT_EQ(testing::read_file(worktree_ / "later.md"), "later\n");
  EXPECT_EQ(testing::read_file(worktree_ / "app.txt"), "one\nthread\n");
}

TEST_F(ThreadTest, ApplyOperationsAreCheckedBeforeTheyAreStored) {
  insert(new_thread(thread_id(1)));
  ThreadApplyOperation valid;
  valid.id = thread_id(11);
  valid.thread_id = thread_id(1);
  valid.workspace_id = std::string(workspace_id);
  valid.pre_apply_checkpoint_id = thread_id(21);
  valid.applied_checkpoint_id = thread_id(22);
  valid.changed_paths = {"b.txt", "a/c.txt"};
  valid.created_at = "2025-01-01T00:00:00.000Z";
  using Change = void (*)(ThreadApplyOperation&);
  const std::pair<std::string_view, Change> refused[] = {
      {"id", [](ThreadApplyOperation& o) { o.id = "operation"; }},
      {"thread id", [](ThreadApplyOperation& o) { o.thread_id = "thread"; }},
      {"pre-apply checkpoint id", [](ThreadApplyOperation& o) { o.pre_apply_checkpoint_id.clear(); }},
      {"applied checkpoint id", [](ThreadApplyOperation& o) { o.applied_checkpoint_id = "checkpoint"; }},
      {"no workspace id", [](ThreadApplyOperation& o) { o.workspace_id.clear(); }},
      {"201-byte workspace id", [](ThreadApplyOperation& o) { o.workspace_id = std::string(201, 'w'); }},
      {"4097 paths", [](ThreadApplyOperation& o) { o.changed_paths.assign(4097, "a"); }},
      {"empty path", [](ThreadApplyOperation& o) { o.changed_paths.emplace_back(); }},
      {"4097-byte path", [](ThreadApplyOperation& o) { o.changed_paths.emplace_back(4097, 'p'); }},
      {"path with NUL", [](ThreadApplyOperation& o) { o.changed_paths.emplace_back("a\0b", 3); }},
      {"not applied", [](ThreadApplyOperation& o) { o.status = "undone"; }},
      {"no time", [](ThreadApplyOperation& o) { o.created_at.clear(); }},
  };
  for (const auto& [what, change] : refused) {
    ThreadApplyOperation operation = valid;
    change(operation);
    const auto stored = insert_thread_apply_operation(database(), operation);
    ASSERT_FALSE(stored) << what;
    EXPECT_EQ(stored.error().kind, storage::StorageErrorKind::InvalidInput) << what;
  }
  ASSERT_TRUE(insert_thread_apply_operation(database(), valid));
  const auto loaded = load_thread_apply_operation(database(), valid.thread_id, valid.pre_apply_checkpoint_id,
                                                  valid.applied_checkpoint_id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->changed_paths, valid.changed_paths);
  EXPECT_EQ((*loaded)->status, "applied");
  EXPECT_FALSE((*loaded)->undone_at);
}

TEST(ThreadChangePaths, NormalFormsAndRefusals) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"a\\b", "a/b"}, {"a/b", "a/b"},     {"./a", std::nullopt},  {"a//b", std::nullopt}, {"a/", std::nullopt},
      {"/a", std::nullopt}, {"c:a", std::nullopt}, {"a/../b", std::nullopt}, {"", std::nullopt}, {"a\tb", std::nullopt},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_thread_change_path(path), normal) << path;
}

TEST(ThreadChangePaths, TheSameFileUnderBothSeparatorsIsOneSelection) {
  const runs::RunReviewFile listed[] = {{0, 0, "a/b", "modified", false}};
  EXPECT_FALSE(select_thread_apply_paths(std::vector<std::string>{"a\\b", "a/b"}, listed));
  EXPECT_EQ(select_thread_apply_paths(std::vector<std::string>{"a\\b"}, listed)->value(), std::vector<std::string>{"a/b"});
  EXPECT_FALSE(select_thread_apply_paths(std::vector<std::string>{}, listed)->has_value());
}

}  // namespace
}  // namespace brindlemoor::threads::test
