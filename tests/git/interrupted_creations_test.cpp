#include "git/worktrees/interrupted_creations.hpp"

#include "fixtures/dying_git.hpp"
#include "git/git_test_support.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "git/worktrees/worktrees.hpp"
#include "storage/open_database.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using storage::CreationKind;
using testing::GitSandbox;

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::ranges::find(items, item) != items.end();
}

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
                                 const fs::path& stop_folder = {}) {
    storage::CreationEntry entry{.kind = kind,
                                 .owner_id = "owner",
                                 .repository = kind == CreationKind::workspace_folder ? "" : repo_.string(),
                                 .path = path.string(),
                                 .branch = branch,
                                 .base_commit = head_,
                                 .stop_folder = stop_folder.string()};
    auto id = storage::record_creation(*database_, entry);
    EXPECT_TRUE(id);
    entry.id = id.value_or("");
    return entry;
  }

  // The worktree add of a creation, cut short at `moment` (none: in full).
  void add_worktree(const fs::path& path, const std::string& branch, std::optional<std::string_view> moment) {
    std::optional<testing::DyingGit> dying;
    if (moment) dying.emplace(*moment);
    const auto added = run_git_command(repo_, {"worktree", "add", "-b", branch, path.string(), head_}, 60, {});
    EXPECT_EQ(added.has_value(), !moment.has_value()) << branch;
  }

  CreationSweep sweep() {
    auto swept = finish_interrupted_creations(*database_, platform::CancelFlag{});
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
    journal(CreationKind::workspace_worktree, path, branch);
    add_worktree(path, branch, moment);

    const auto swept = sweep();
    EXPECT_TRUE(contains(swept.removed, "branch " + branch)) << moment;
    EXPECT_EQ(contains(swept.removed, "worktree " + path.string()), moment != "branch") << moment;
    EXPECT_TRUE(swept.kept.empty()) << moment << ": " << describe_creation_sweep(swept);
    EXPECT_FALSE(fs::exists(path)) << moment;
    EXPECT_EQ(branches(), "main ") << moment;
    EXPECT_EQ(worktrees(), "1") << moment;

    add_worktree(path, branch, std::nullopt);
    EXPECT_EQ(worktrees(), "2") << moment;
    sandbox_.setup(repo_, "git worktree remove --force 'Cut-" + moment + "' && git branch -D " + branch);
  }
}

TEST_F(InterruptedCreations, WhatTheProgramCannotBeSureItMadeStaysAndIsNamed) {
  const auto committed = repo_ / "Committed";
  journal(CreationKind::workspace_worktree, committed, "committed");
  add_worktree(committed, "committed", "added");
  sandbox_.setup(committed, "printf 'mine\\n' > mine.txt && git add mine.txt && git commit -qm mine");

  const auto edited = repo_ / "Edited";
  journal(CreationKind::workspace_worktree, edited, "edited");
  add_worktree(edited, "edited", "added");
  testing::write_file(edited / "README.md", "changed\n");

  const auto users = repo_ / "Users";
  journal(CreationKind::workspace_worktree, users, "users");
  testing::write_file(users / "notes.txt", "the user's\n");

  const auto full_folder = repo_ / "Full";
  journal(CreationKind::workspace_folder, full_folder, "");
  testing::write_file(full_folder / "draft.txt", "the user's\n");
  const auto empty_folder = repo_ / "Empty";
  journal(CreationKind::workspace_folder, empty_folder, "");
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
  add_worktree(named, "named", std::nullopt);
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

// A creation that fails takes back what it made, unless a record came to
// name it before the failure was reported.
TEST_F(InterruptedCreations, AFailedCreationTakesBackOnlyWhatNoRecordNames) {
  for (const bool named : {false, true}) {
    const auto path = repo_ / (named ? "Named" : "Unnamed");
    const std::string branch = named ? "named" : "unnamed";
    {
      auto journal = JournalledCreation::begin(*database_, {.kind = CreationKind::workspace_worktree,
                                                            .repository = repo_.string(),
                                                            .path = path.string(),
                                                            .branch = branch,
                                                            .base_commit = head_});
      ASSERT_TRUE(journal);
      add_worktree(path, branch, std::nullopt);
      if (named) {
        auto db = storage::lock_database(*database_);
        ASSERT_TRUE(db->connection().execute(
            "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', ?, 'Named', "
            "'named', 'abc', '2024-05-01T00:00:00.000Z')",
            path.string()));
      }
    }
    EXPECT_EQ(fs::exists(path / "README.md"), named);
    EXPECT_EQ(branches(), named ? "main named " : "main ");
    EXPECT_TRUE(storage::list_creations(*database_)->empty());
  }
}

TEST_F(InterruptedCreations, AnAgentWorktreeTakesItsEmptyFoldersBelowTheRootWithIt) {
  const auto root = data_ / "worktrees";
  const auto path = root / "workspace" / "thread" / "claude";
  journal(CreationKind::thread_worktree, path, "brindlemoor/thread/claude", root);
  fs::create_directories(path.parent_path());
  add_worktree(path, "brindlemoor/thread/claude", "locked");

  const auto swept = sweep();
  EXPECT_TRUE(swept.kept.empty()) << describe_creation_sweep(swept);
  EXPECT_FALSE(fs::exists(root / "workspace"));
  EXPECT_TRUE(fs::exists(root));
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
