#include "git/worktrees/interrupted_creations.hpp"

#include "fixtures/dying_git.hpp"
#include "git/git_test_support.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "git/worktrees/worktrees.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/workspace_store.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using storage::CreationKind;
using testing::GitSandbox;

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::ranges::find(items, item) != items.end();
}

// The owners' checks as these tests need them: a workspace is named by a
// workspaces row at its path, which a test may write; no thread or project
// row is ever written here.
storage::StorageResult<bool> workspace_names_path(storage::Connection& connection,
                                                  const storage::CreationEntry& entry) {
  return storage::workspace_store::exists_at_path(connection, entry.path);
}
storage::StorageResult<bool> nothing_names_it(storage::Connection&, const storage::CreationEntry&) { return false; }

constexpr std::array<storage::CreationDoneCheck, 4> checks{{
    {CreationKind::workspace_worktree, &workspace_names_path},
    {CreationKind::workspace_folder, &workspace_names_path},
    {CreationKind::thread_worktree, &nothing_names_it},
    {CreationKind::project_git, &nothing_names_it},
}};

// A killed program's leftovers are made the way its Git made them (the dying
// git cuts the command short where the kill did), with the journal row it
// wrote before; the start's sweep then runs on them.
class InterruptedCreations : public ::testing::Test {
 protected:
  InterruptedCreations() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    database_ = opened->database;
  }

  storage::CreationEntry journal(CreationKind kind, const fs::path& path, const std::string& branch,
                                 const fs::path& stop_folder = {},
                                 std::optional<storage::CreationSteps> steps = storage::CreationSteps{}) {
    storage::CreationEntry entry{.kind = kind,
                                 .owner_id = "owner",
                                 .repository = kind == CreationKind::workspace_folder ? "" : repo_.string(),
                                 .path = path.string(),
                                 .branch = branch,
                                 .base_commit = head_,
                                 .stop_folder = stop_folder.string(),
                                 .steps = steps};
    auto id = storage::record_creation(*database_, entry);
    EXPECT_TRUE(id);
    entry.id = id.value_or("");
    return entry;
  }

  // The worktree of a journalled creation made step by step, each step noted
  // on its row, the worktree add cut short at `moment`.
  void add_worktree(storage::CreationEntry& entry, std::string_view moment) {
    const testing::DyingGit dying(moment);
    const auto note = [&](storage::CreationStep step) {
      return storage::note_creation_step(*database_, entry, step).has_value();
    };
    EXPECT_FALSE(add_worktree_on_new_branch(repo_, entry.path, entry.branch, head_, note, {})) << entry.branch;
  }

  // A workspace worktree made in full, each step noted on a journal that the
  // `given` checks judge; none when the journal or the add failed.
  std::optional<JournalledCreation> made_worktree(const fs::path& path, const std::string& branch,
                                                  storage::CreationDoneChecks given = checks) {
    auto journal = JournalledCreation::begin(*database_, given,
                                             {.kind = CreationKind::workspace_worktree,
                                              .repository = repo_.string(),
                                              .path = path.string(),
                                              .branch = branch,
                                              .base_commit = head_});
    if (!journal) return std::nullopt;
    const auto note = [&](storage::CreationStep step) { return journal->note(step).has_value(); };
    if (!add_worktree_on_new_branch(repo_, path, branch, head_, note, {})) return std::nullopt;
    return std::move(*journal);
  }

  // A worktree made the way an older build made it, in one command.
  void add_worktree_in_one(const fs::path& path, const std::string& branch, std::string_view extra = "") {
    sandbox_.setup(repo_, fmt::format("git worktree add -q {} -b {} '{}' {}", extra, branch, path.string(), head_));
  }

  CreationSweep sweep() {
    auto swept = finish_interrupted_creations(*database_, checks, platform::CancelFlag{});
    EXPECT_TRUE(swept);
    auto left = storage::list_creations(*database_);
    EXPECT_TRUE(left && left->empty()) << "every row is settled";
    return swept.value_or(CreationSweep{});
  }

  std::string branches() const {
    return sandbox_.setup(repo_, "git branch --format='%(refname:short)' | tr '\\n' ' '");
  }
  std::string worktrees() const { return sandbox_.setup(repo_, "git worktree list --porcelain | grep -c ^worktree"); }

  GitSandbox sandbox_;
  const fs::path repo_ = sandbox_.repository("repo");
  const std::string head_ = sandbox_.setup(repo_, "git rev-parse HEAD");
  testing::TempDir data_;
  std::shared_ptr<storage::DatabaseHandle> database_;
};

TEST_F(InterruptedCreations, WhatAKillLeftOfAWorktreeGoesAndTheSameNameCanBeMadeAgain) {
  for (const std::string moment : {"branch", "locked", "added"}) {
    const auto path = repo_ / ("Cut-" + moment);
    const std::string branch = "feature-" + moment;
    auto entry = journal(CreationKind::workspace_worktree, path, branch);
    add_worktree(entry, moment);

    const auto swept = sweep();
    EXPECT_TRUE(contains(swept.removed, "branch " + branch)) << moment;
    EXPECT_EQ(contains(swept.removed, "worktree " + path.string()), moment != "branch") << moment;
    EXPECT_TRUE(swept.kept.empty()) << moment << ": " << describe_creation_sweep(swept);
    EXPECT_FALSE(fs::exists(path)) << moment;
    EXPECT_EQ(branches(), "main ") << moment;
    EXPECT_EQ(worktrees(), "1") << moment;

    add_worktree_in_one(path, branch);
    EXPECT_EQ(worktrees(), "2") << moment;
    sandbox_.setup(repo_, "git worktree remove --force 'Cut-" + moment + "' && git branch -D " + branch);
  }
}

TEST_F(InterruptedCreations, WhatTheProgramCannotBeSureItMadeStaysAndIsNamed) {
  const auto committed = repo_ / "Committed";
  auto committed_entry = journal(CreationKind::workspace_worktree, committed, "committed");
  add_worktree(committed_entry, "added");
  sandbox_.setup(committed, "printf 'mine\\n' > mine.txt && git add mine.txt && git commit -qm mine");

  const auto edited = repo_ / "Edited";
  auto edited_entry = journal(CreationKind::workspace_worktree, edited, "edited");
  add_worktree(edited_entry, "added");
  testing::write_file(edited / "README.md", "changed\n");

  const auto made_folder = storage::creation_steps_from_text("folder");
  const auto users = repo_ / "Users";
  journal(CreationKind::workspace_worktree, users, "users", {}, made_folder);
  testing::write_file(users / "notes.txt", "the user's\n");

  const auto full_folder = repo_ / "Full";
  journal(CreationKind::workspace_folder, full_folder, "", {}, made_folder);
  testing::write_file(full_folder / "draft.txt", "the user's\n");
  const auto empty_folder = repo_ / "Empty";
  journal(CreationKind::workspace_folder, empty_folder, "", {}, made_folder);
  fs::create_directory(empty_folder);

  const auto swept = sweep();
  EXPECT_EQ(swept.rows, 5U);
  EXPECT_EQ(swept.removed, std::vector<std::string>{"folder " + empty_folder.string()});
  const std::vector<std::string> kept = {"branch committed (has commits of its own)",
                                         committed.string() + " (its branch stays)",
                                         edited.string() + " (holds changes of its own)",
                                         "branch edited (its worktree stays)",
                                         users.string() + " (no worktree of " + repo_.string() + ")",
                                         full_folder.string() + " (holds files)"};
  EXPECT_EQ(swept.kept, kept);
  for (const auto& stays : {committed / "mine.txt", edited / "README.md", users / "notes.txt", full_folder}) {
    EXPECT_TRUE(fs::exists(stays)) << stays;
  }
  EXPECT_EQ(testing::read_file(edited / "README.md"), "changed\n");
  EXPECT_EQ(branches(), "committed edited main ");
  const auto line = describe_creation_sweep(swept);
  EXPECT_NE(line.find("5 journalled, 0 finished by their records; removed folder " + empty_folder.string() +
                      "; left branch committed (has commits of its own)"),
            std::string::npos)
      << line;
}

TEST_F(InterruptedCreations, WhatARecordNamesIsOnlySettled) {
  const auto named = repo_ / "Named";
  journal(CreationKind::workspace_worktree, named, "named");
  add_worktree_in_one(named, "named");
  {
    auto db = storage::lock_database(*database_);
    ASSERT_TRUE(db->connection().execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', ?, 'Named', "
        "'named', 'abc', '2024-05-01T00:00:00.000Z')",
        named.string()));
  }

  const auto swept = sweep();
  EXPECT_EQ(swept.named, 1U);
  EXPECT_TRUE(swept.removed.empty() && swept.kept.empty());
  EXPECT_TRUE(fs::exists(named / "README.md"));
  EXPECT_EQ(branches(), "main named ");
}

// A creation that fails takes back what it made where it fails, unless a
// record came to name it before the failure was reported.
TEST_F(InterruptedCreations, AFailedCreationTakesBackOnlyWhatNoRecordNames) {
  for (const bool named : {false, true}) {
    const auto path = repo_ / (named ? "Named" : "Unnamed");
    const std::string branch = named ? "named" : "unnamed";
    auto journal = made_worktree(path, branch);
    ASSERT_TRUE(journal);
    if (named) {
      auto db = storage::lock_database(*database_);
      ASSERT_TRUE(db->connection().execute(
          "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', ?, 'Named', "
          "'named', 'abc', '2024-05-01T00:00:00.000Z')",
          path.string()));
    }
    const auto undone = journal->undo(platform::CancelFlag{});
    EXPECT_EQ(undone.removed.empty(), named);
    EXPECT_EQ(fs::exists(path / "README.md"), named);
    EXPECT_EQ(branches(), named ? "main named " : "main ");
    EXPECT_TRUE(storage::list_creations(*database_)->empty());
  }
}

// A branch or an empty folder of the worktree's name that someone made after
// the creation's checks makes the creation fail, and survives its undo.
TEST_F(InterruptedCreations, WhatAppearedAfterTheChecksSurvivesTheFailedCreation) {
  const auto root = data_ / "worktrees";
  for (const std::string appears : {"branch", "folder"}) {
    SCOPED_TRACE(appears);
    const std::string branch = "brindlemoor/gap-" + appears;
    const fs::path path = root / "w" / ("gap-" + appears);
    std::optional<JournalledCreation> journal;
    auto hooks =
        journal_worktree_into(journal, *database_, checks, CreationKind::thread_worktree, "owner", repo_, root);
    // Between the checks and the first step: the branch, at the very commit
    // the creation starts from, or the folder, empty.
    hooks.begin = [&, checked = hooks.begin](const WorktreePlan& plan) {
      if (appears == "branch") sandbox_.setup(repo_, "git branch " + branch + " " + head_);
      if (appears == "folder") fs::create_directories(path);
      return checked(plan);
    };
    ASSERT_FALSE(add_git_worktree(repo_, root, {"", branch, path}, head_, {}, hooks));
    ASSERT_TRUE(journal);
    const auto undone = journal->undo(platform::CancelFlag{});
    // The creation's own branch goes where only the folder was someone's.
    EXPECT_EQ(undone.removed,
              appears == "folder" ? std::vector<std::string>{"branch " + branch} : std::vector<std::string>{});
    EXPECT_EQ(fs::is_directory(path), appears == "folder");
    EXPECT_TRUE(storage::list_creations(*database_)->empty());
  }
  EXPECT_EQ(branches(), "brindlemoor/gap-branch main ");
}

// A kill before a step was noted: the branch and folders of the names stay,
// whoever made them, and are named.
TEST_F(InterruptedCreations, WhatNoStepWasNotedForStaysAfterAKill) {
  const auto path = repo_ / "Gap";
  journal(CreationKind::workspace_worktree, path, "gap");
  sandbox_.setup(repo_, "git branch gap && mkdir Gap");
  const auto plain = repo_ / "Plain";
  journal(CreationKind::workspace_folder, plain, "");
  fs::create_directory(plain);

  const auto swept = sweep();
  EXPECT_TRUE(swept.removed.empty()) << describe_creation_sweep(swept);
  const std::vector<std::string> kept = {path.string() + " (not made by the program)",
                                         plain.string() + " (not made by the program)"};
  EXPECT_EQ(swept.kept, kept);
  EXPECT_TRUE(fs::is_directory(path) && fs::is_directory(plain));
  EXPECT_EQ(branches(), "gap main ");
}

// A row of a build that noted no steps: only a worktree that Git shows on the
// row's branch at the row's path tells that both were that build's.
TEST_F(InterruptedCreations, ARowWithoutStepNotesIsUndoneOnlyWhereGitShowsItsWork) {
  const auto added = repo_ / "Added";
  journal(CreationKind::workspace_worktree, added, "added", {}, std::nullopt);
  add_worktree_in_one(added, "added", "--lock");
  journal(CreationKind::workspace_worktree, repo_ / "Lone", "lone", {}, std::nullopt);
  sandbox_.setup(repo_, "git branch lone");
  const auto folder = repo_ / "Folder";
  journal(CreationKind::workspace_folder, folder, "", {}, std::nullopt);
  fs::create_directory(folder);
  ASSERT_FALSE(storage::list_creations(*database_)->front().steps) << "read back as a row without notes";

  const auto swept = sweep();
  const std::vector<std::string> removed = {"worktree " + added.string(), "branch added"};
  EXPECT_EQ(swept.removed, removed);
  const std::string older = " (journalled by an older build, which noted nothing it made)";
  const std::vector<std::string> kept = {"branch lone" + older, folder.string() + older};
  EXPECT_EQ(swept.kept, kept);
  EXPECT_FALSE(fs::exists(added));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(branches(), "lone main ");
}

// The journal of an older build had no column for step notes: it gains one,
// and its rows read as rows without notes.
TEST_F(InterruptedCreations, AnOlderJournalTableKeepsItsRowsAsRowsWithoutNotes) {
  {
    auto db = storage::lock_database(*database_);
    ASSERT_TRUE(db->connection().execute_batch(
        "DROP TABLE creation_journal; CREATE TABLE creation_journal (id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
        "owner_id TEXT NOT NULL DEFAULT '', repository_path TEXT NOT NULL DEFAULT '', path TEXT NOT NULL, "
        "branch_name TEXT NOT NULL DEFAULT '', base_commit TEXT NOT NULL DEFAULT '', stop_folder TEXT NOT NULL "
        "DEFAULT '', content_hash TEXT NOT NULL DEFAULT '', backup_path TEXT NOT NULL DEFAULT '', file_mode "
        "INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL); INSERT INTO creation_journal (id, kind, path, "
        "created_at) VALUES ('old', 'workspace-folder', '/nowhere', '2024-05-01T00:00:00.000Z');"));
  }
  auto reopened = storage::open_database(data_.path());
  ASSERT_TRUE(reopened);
  const auto rows = storage::list_creations(*reopened->database);
  ASSERT_TRUE(rows && rows->size() == 1U);
  EXPECT_EQ(rows->front().path, "/nowhere");
  EXPECT_FALSE(rows->front().steps);
}

// No Git runs when a journalled creation is let go unsettled: its row is left
// for the next start. An undo whose cancel flag is raised leaves it too.
TEST_F(InterruptedCreations, OnlyAnUndoOrTheNextStartTakesBackAndACancelledUndoLeavesTheRow) {
  const auto path = repo_ / "Left";
  {
    const auto journal = made_worktree(path, "left");
    ASSERT_TRUE(journal);
    sandbox_.clear_runs();
  }
  EXPECT_TRUE(sandbox_.runs().empty());
  auto rows = storage::list_creations(*database_);
  ASSERT_TRUE(rows && rows->size() == 1U);
  EXPECT_EQ(rows->front().steps, storage::creation_steps_from_text("branch folder worktree"));

  auto again = JournalledCreation::begin(*database_, checks, rows->front());
  ASSERT_TRUE(again);
  const platform::CancelFlag cancel;
  cancel.set();
  static_cast<void>(again->undo(cancel));
  EXPECT_TRUE(fs::exists(path / "README.md"));
  EXPECT_EQ(storage::list_creations(*database_)->size(), 2U);

  const auto swept = sweep();
  EXPECT_TRUE(contains(swept.removed, "worktree " + path.string())) << describe_creation_sweep(swept);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(branches(), "main ");
}

// The lock files a creation's Git left where it ran go at the next start,
// however the creation ends there; one older than the row is not its Git's.
TEST_F(InterruptedCreations, TheLocksWrittenSinceTheRowGoAndOlderOnesStay) {
  const auto old_lock = repo_ / ".git" / "HEAD.lock";
  testing::write_file(old_lock, "");
  fs::last_write_time(old_lock, fs::file_time_type::clock::now() - std::chrono::hours(1));
  journal(CreationKind::project_git, repo_, "");
  const fs::path own[] = {repo_ / ".git" / "index.lock", repo_ / ".git" / "next-index-4242.lock"};
  for (const auto& lock : own) testing::write_file(lock, "");

  const auto swept = sweep();
  for (const auto& lock : own) {
    EXPECT_TRUE(contains(swept.removed, "Git lock file " + lock.string())) << lock;
    EXPECT_FALSE(fs::exists(lock)) << lock;
  }
  EXPECT_EQ(swept.kept, std::vector<std::string>{"Git lock file " + old_lock.string() +
                                                 " (held, or not written by the program's Git)"});
  EXPECT_TRUE(fs::exists(old_lock));
  EXPECT_TRUE(fs::exists(repo_ / ".git" / "HEAD")) << "a repository the program did not make stays";
}

TEST_F(InterruptedCreations, AnAgentWorktreeTakesItsEmptyFoldersBelowTheRootWithIt) {
  const auto root = data_ / "worktrees";
  const auto path = root / "workspace" / "thread" / "claude";
  auto entry = journal(CreationKind::thread_worktree, path, "brindlemoor/thread/claude", root);
  fs::create_directories(path.parent_path());
  add_worktree(entry, "locked");

  const auto swept = sweep();
  EXPECT_TRUE(swept.kept.empty()) << describe_creation_sweep(swept);
  EXPECT_FALSE(fs::exists(root / "workspace"));
  EXPECT_TRUE(fs::exists(root));
  EXPECT_EQ(branches(), "main ");
}

// A kind that no owner handed a check in for may be done: neither a failing
// creation nor the start undoes anything of it, its row stays and the start
// names it, until a start that has the check judges it.
TEST_F(InterruptedCreations, AKindWithoutACheckIsNeverUndoneAndKeepsItsRow) {
  const auto path = repo_ / "Unchecked";
  auto journal = made_worktree(path, "unchecked", {});
  ASSERT_TRUE(journal);
  sandbox_.clear_runs();
  const auto undone = journal->undo(platform::CancelFlag{});
  EXPECT_TRUE(undone.removed.empty() && undone.kept.empty());
  EXPECT_TRUE(sandbox_.runs().empty()) << "no Git runs for it";

  const std::vector<std::string> unchecked = {
      path.string() + " (no check tells whether a workspace-worktree creation was finished; its journal row stays)"};
  const auto blind = finish_interrupted_creations(*database_, {}, platform::CancelFlag{});
  ASSERT_TRUE(blind);
  EXPECT_EQ(blind->kept, unchecked);
  EXPECT_TRUE(blind->removed.empty());
  EXPECT_EQ(storage::list_creations(*database_)->size(), 1U);
  EXPECT_TRUE(fs::exists(path / "README.md"));
  EXPECT_EQ(branches(), "main unchecked ");

  const auto swept = sweep();
  EXPECT_TRUE(contains(swept.removed, "worktree " + path.string())) << describe_creation_sweep(swept);
  EXPECT_EQ(branches(), "main ");
}

TEST_F(InterruptedCreations, AStartWithoutRowsSaysNothing) {
  const auto swept = sweep();
  EXPECT_EQ(swept.rows, 0U);
  EXPECT_EQ(describe_creation_sweep(swept), "");
  EXPECT_TRUE(sandbox_.runs().empty()) << "no repository is looked at";
}

}  // namespace
}  // namespace brindlemoor::git
