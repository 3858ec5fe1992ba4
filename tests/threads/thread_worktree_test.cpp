#include <filesystem>

#include "fixtures/dying_git.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"
#include "threads/store/thread_creation_checks.hpp"
#include "threads/thread_worktree_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

constexpr std::string_view create = "phase_eleven_create_workspace_thread";
constexpr std::string_view review = "phase_eleven_review_workspace_thread";
const json git_required = error("GIT_REQUIRED", "Threads require a Git workspace with at least one commit.");

TEST_F(ThreadWorktreeTest, TheWorktreeStartsFromTheWorkspaceAsItIsAndTheWorkspaceStaysUntouched) {
  testing::write_file(workspace_ / "app.txt", "two\n");
  testing::write_file(workspace_ / "notes" / "new.md", "untracked\n");
  const std::string status_before = git("status --porcelain");
  const std::string index_before = git("ls-files --stage");
  const fs::path temporary = sandbox_.folder("tmp");

  const json page = [&] {
    testing::ScopedEnvironment tmpdir("TMPDIR", temporary.string());
    return answer(create, request());
  }();
  EXPECT_TRUE(fs::is_empty(temporary)) << "the private index is left behind";
  EXPECT_EQ(page["events"], json::array());
  EXPECT_TRUE(page["nextBeforeSequence"].is_null());
  const json& thread = page["thread"];
  const std::string id = thread["id"];
  EXPECT_TRUE(support::parse_uuid(id));
  EXPECT_EQ(thread["title"], "New thread");
  EXPECT_EQ(thread["status"], "idle");
  EXPECT_EQ(thread["branchName"], "brindlemoor/" + id.substr(0, 8) + "/codex");
  const fs::path worktree = fs::canonical(data_.path()) / "worktrees" / std::string(workspace_id) / id / "codex";
  EXPECT_EQ(thread["worktreePath"], worktree.string());
  EXPECT_EQ(testing::read_file(worktree / "app.txt"), "two\n");
  EXPECT_EQ(testing::read_file(worktree / "notes" / "new.md"), "untracked\n");
  EXPECT_EQ(git("status --porcelain", worktree), "");

  const std::string branch = thread["branchName"];
  EXPECT_EQ(thread["baseCommit"], git("rev-parse " + branch));
  EXPECT_EQ(git("log -1 --format=%P%n%cn%n%s " + branch), head_ + "\nBrindlemoor\nBrindlemoor thread starting snapshot");
  EXPECT_EQ(git("rev-parse HEAD"), head_);
  EXPECT_EQ(git("symbolic-ref --short HEAD"), "main");
  EXPECT_EQ(git("status --porcelain"), status_before);
  EXPECT_EQ(git("ls-files --stage"), index_before);
  EXPECT_EQ(load(id).permission_mode, ThreadPermissionMode::standard);
}

TEST_F(ThreadWorktreeTest, OptionalValuesAreStoredAsReceived) {
  json opencode = request("opencode");
  opencode["providerId"] = " my-provider ";
  opencode["title"] = std::string(118, 't') + "  ";
  opencode["permissionMode"] = "yolo";
  opencode["model"] = "anthropic/claude";
  const std::string id = answer(create, opencode)["thread"]["id"];
  const auto stored = load(id);
  EXPECT_EQ(stored.provider_id, " my-provider ");
  EXPECT_EQ(stored.title, std::string(118, 't') + "  ");
  EXPECT_EQ(stored.permission_mode, ThreadPermissionMode::yolo);
  EXPECT_EQ(stored.model, "anthropic/claude");
  EXPECT_EQ(stored.branch_name, "brindlemoor/" + id.substr(0, 8) + "/opencode");
}

TEST_F(ThreadWorktreeTest, APermissionModeGivenAsNullIsAnArgumentErrorAndNoThreadIsMade) {
  json null_mode = request();
  null_mode["permissionMode"] = nullptr;
  EXPECT_EQ(failure(create, null_mode),
            "invalid args `request` for command `phase_eleven_create_workspace_thread`: invalid type: null, expected "
            "string or map");
  EXPECT_FALSE(fs::exists(data_ / "worktrees"));
}

TEST_F(ThreadWorktreeTest, RefusalsComeInStepOrderBeforeAnythingIsCreated) {
  run_sql("INSERT INTO workspaces (id,path,name,branch,dirty_files,head_commit,is_git_repository,"
          "terminal_profiles_json,active_tab_id,pane_layout_json,is_visible,last_opened_at) SELECT 'no-head',"
          "path || '-copy',name,branch,dirty_files,'  ',1,terminal_profiles_json,active_tab_id,pane_layout_json,"
          "is_visible,last_opened_at FROM workspaces WHERE id = 'ws'");
  const auto with = [&](json base, std::string_view key, json value) {
    base[std::string(key)] = std::move(value);
    return base;
  };
  struct Case {
    std::string_view what;
    json request;
    json expected;
  };
  const Case cases[] = {
      {"gemini", request("gemini"), invalid_argument},
      {"deepseek", request("deepseek"), invalid_argument},
      {"copilot", request("copilot"), invalid_argument},
      {"provider for claude", with(request("claude"), "providerId", "p"), invalid_argument},
      {"provider as an option", with(request("opencode"), "providerId", "-p"), invalid_argument},
      {"effort for cursor", with(request("cursor"), "effort", "high"), invalid_argument},
      {"effort for kilo", with(request("kilo"), "effort", "high"), invalid_argument},
      {"effort as an option", with(request(), "effort", "-high"), invalid_argument},
      {"model with a space", with(request(), "model", "gpt 5"), invalid_argument},
      {"model as an option", with(request(), "model", "--yolo"), invalid_argument},
      {"blank title", with(request(), "title", "   "), invalid_argument},
      {"long title", with(request(), "title", std::string(121, 't')), invalid_argument},
      {"65 skills, no workspace", with(with(request(), "skillIds", json(std::vector<std::string>(65, "s"))),
                                       "workspaceId", "missing"),
       invalid_argument},
      {"missing workspace", with(request(), "workspaceId", "missing"), not_found},
      {"tab not a uuid", with(request(), "tabId", "tab"), invalid_argument},
      {"editor tab", with(request(), "tabId", editor_tab), invalid_state},
      {"unknown folder", with(request(), "folderId", "f"), invalid_argument},
      {"no head commit", with(request(), "workspaceId", "no-head"), git_required},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(create, c.request), c.expected);
  }
  EXPECT_FALSE(fs::exists(data_ / "worktrees"));
  EXPECT_FALSE(branch_exists("brindlemoor/"));
}

TEST_F(ThreadWorktreeTest, AFailedBindingsWriteLeavesNoThreadWorktreeOrBranch) {
  json unknown_skill = request();
  unknown_skill["skillIds"] = {"no-such-skill"};
  EXPECT_EQ(failure(create, unknown_skill), invalid_argument);
  auto threads = list_workspace_threads(database(), workspace_id, std::nullopt);
  ASSERT_TRUE(threads);
  EXPECT_TRUE(threads->empty());
  // Not even the empty folders made for it stay.
  EXPECT_TRUE(fs::is_empty(data_ / "worktrees"));
  EXPECT_FALSE(branch_exists("brindlemoor/"));
  EXPECT_EQ(git("worktree list --porcelain").find("worktrees"), std::string::npos);

  // Beside a thread that stays, the workspace's folder lists what it did before.
  const std::string kept = answer(create, request())["thread"]["id"];
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_ / "worktrees" / std::string(workspace_id))) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  };
  const auto before = listing();
  const std::string branches = git("branch --list 'brindlemoor/*'");
  EXPECT_EQ(before, std::vector<std::string>{kept});
  EXPECT_EQ(failure(create, unknown_skill), invalid_argument);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(git("branch --list 'brindlemoor/*'"), branches);
  threads = list_workspace_threads(database(), workspace_id, std::nullopt);
  ASSERT_TRUE(threads);
  EXPECT_EQ(threads->size(), 1U);
}

// Git cut short at any step of the creation, as a kill would cut it: the
// failure is answered, nothing of the thread stays, and the same request
// then makes it.
TEST_F(ThreadWorktreeTest, ACreationCutShortInGitLeavesNothingBehind) {
  const json worktree_failed = error("WORKTREE_FAILED", "The isolated thread worktree could not be prepared.");
  for (const std::string moment : {"commit", "branch", "locked", "added"}) {
    {
      const testing::DyingGit dying(moment);
      EXPECT_EQ(failure(create, request()), worktree_failed) << moment;
    }
    EXPECT_TRUE(!fs::exists(data_ / "worktrees") || fs::is_empty(data_ / "worktrees")) << moment;
    EXPECT_FALSE(branch_exists("brindlemoor/")) << moment;
    EXPECT_EQ(git("worktree list --porcelain").find("worktrees"), std::string::npos) << moment;
    const auto journal = storage::list_creations(database());
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->empty()) << moment;
  }
  EXPECT_EQ(answer(create, request())["thread"]["status"], "idle");
}

// A kill while the worktree is added, its branch and folder noted made,
// leaves them to the journal: the next start takes them away, and the
// thread can be made.
TEST_F(ThreadWorktreeTest, TheNextStartTakesAwayTheWorktreeOfAThreadThatWasNeverStored) {
  const std::string id = "0b0b0b0b-0000-4000-8000-000000000000";
  const fs::path root = data_ / "worktrees";
  const fs::path path = root / std::string(workspace_id) / id / "codex";
  const std::string branch = "brindlemoor/0b0b0b0b/codex";
  ASSERT_TRUE(storage::record_creation(database(), {.kind = storage::CreationKind::thread_worktree,
                                                    .owner_id = id,
                                                    .repository = workspace_.string(),
                                                    .path = path.string(),
                                                    .branch = branch,
                                                    .base_commit = head_,
                                                    .stop_folder = root.string(),
                                                    .steps = storage::creation_steps_from_text("branch folder")}));
  fs::create_directories(path.parent_path());
  git("worktree add -q --lock -b " + branch + " " + path.string() + " " + head_);

  const auto swept =
      git::finish_interrupted_creations(database(), threads::thread_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  EXPECT_TRUE(swept->kept.empty()) << git::describe_creation_sweep(*swept);
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_FALSE(branch_exists("brindlemoor/"));
  EXPECT_EQ(answer(create, request())["thread"]["status"], "idle");
}

TEST_F(ThreadWorktreeTest, TheReviewListsTheWorktreesChangesAndAppliesOnlyBetweenTurns) {
  const json thread = answer(create, request())["thread"];
  const std::string id = thread["id"];
  const fs::path worktree = thread["worktreePath"].get<std::string>();
  testing::write_file(worktree / "app.txt", "one\ntwo\n");
  testing::write_file(worktree / "added.txt", "x\ny\n");

  ASSERT_TRUE(set_workspace_thread_status(database(), id, ThreadStatus::running));
  json running = answer(review, {{"threadId", id}});
  EXPECT_EQ(running["runId"], id);
  EXPECT_EQ(running["branchName"], thread["branchName"]);
  EXPECT_EQ(running["canApply"], false);
  EXPECT_TRUE(running["verification"].is_null());
  ASSERT_EQ(running["files"].size(), 2U);
  EXPECT_EQ(running["files"][0]["path"], "added.txt");
  EXPECT_EQ(running["files"][1]["status"], "modified");
  EXPECT_EQ(running["totalAdditions"], 3);

  ASSERT_TRUE(set_workspace_thread_status(database(), id, ThreadStatus::idle));
  EXPECT_EQ(answer(review, json::array({id}))["canApply"], true);

  const json review_failed = error("THREAD_REVIEW_FAILED", "The isolated thread changes could not be reviewed.");
  EXPECT_EQ(failure(review, {{"threadId", "{" + id + "}"}}), not_found);
  EXPECT_EQ(failure(review, {{"threadId", "thread"}}), invalid_argument);
  fs::remove_all(worktree);
  EXPECT_EQ(failure(review, {{"threadId", id}}), review_failed);
}

}  // namespace
}  // namespace brindlemoor::threads::test
