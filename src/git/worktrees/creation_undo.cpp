#include "git/worktrees/creation_undo.hpp"

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktrees.hpp"
#include "platform/file_bytes.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t worktree_remove_seconds = 120;
constexpr std::string_view not_made = "not made by the program";
constexpr std::string_view unknown_maker = "journalled by an older build, which noted nothing it made";

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

struct WorktreeFacts {
  fs::path top_level;
  fs::path git_folder;     // the worktree's own, where Git keeps its "locked" mark
  fs::path common_folder;  // the repository's
};

// What Git says of the folder; none when it is in no repository.
std::optional<WorktreeFacts> worktree_facts(const fs::path& folder, const platform::CancelFlag& cancel) {
  const auto text = run_git_text(
      folder, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"}, cancel);
  if (!text) return std::nullopt;
  const auto lines = split_lines(*text);
  if (lines.size() != 3) return std::nullopt;
  auto top_level = canonical_or_none(fs::path(lines[0]));
  auto git_folder = canonical_or_none(fs::path(lines[1]));
  auto common_folder = canonical_or_none(fs::path(lines[2]));
  if (!top_level || !git_folder || !common_folder) return std::nullopt;
  return WorktreeFacts{std::move(*top_level), std::move(*git_folder), std::move(*common_folder)};
}

// Empty, or holding only the ".git" file that a cut-short "worktree add"
// writes first: nothing of anyone's is in it.
bool holds_only_git_link(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (entry.path().filename() != ".git" || !entry.is_regular_file(error)) return false;
  }
  return true;
}

using storage::CreationStep;

bool exists_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

class Undo {
 public:
  Undo(const storage::CreationEntry& entry, const platform::CancelFlag& cancel)
      : entry_(entry), path_(entry.path), repository_(entry.repository), cancel_(cancel) {}

  CreationUndo run() && {
    switch (entry_.kind) {
      case storage::CreationKind::workspace_folder:
        undo_folder();
        break;
      case storage::CreationKind::project_git:
        undo_repository();
        break;
      // The workspace may have been changed by hand since: it is not rolled
      // back on a guess. The checkpoint that holds it as it was is named.
      case storage::CreationKind::thread_apply:
        keep_path(fmt::format("an apply of thread {} into it was cut short; checkpoint {} holds it as it was before",
                              entry_.owner_id, entry_.base_commit));
        break;
      case storage::CreationKind::run_apply:
        keep_path(fmt::format(
            "an apply of agent run {} into it was cut short; its latest pre-apply checkpoint holds it as it was "
            "before",
            entry_.owner_id));
        break;
      case storage::CreationKind::config_file:
        break;
      case storage::CreationKind::workspace_worktree:
      case storage::CreationKind::thread_worktree:
      case storage::CreationKind::run_worktree:
      case storage::CreationKind::team_worktree:
        undo_worktree_creation();
        break;
    }
    return std::move(undo_);
  }

 private:
  void keep(std::string what) { undo_.kept.push_back(std::move(what)); }
  void keep_path(std::string_view why) { keep(fmt::format("{} ({})", path_.string(), why)); }
  bool noted(CreationStep step) const { return entry_.steps && entry_.steps->has(step); }

  // A plain folder goes only when the program made it and nothing was put in it.
  void undo_folder() {
    std::error_code error;
    const auto status = fs::symlink_status(path_, error);
    if (error || !fs::exists(status)) return;
    if (!entry_.steps) {
      keep_path(unknown_maker);
      return;
    }
    if (!noted(CreationStep::folder)) {
      keep_path(not_made);
      return;
    }
    if (fs::is_directory(status) && ::rmdir(path_.c_str()) == 0) {
      undo_.removed.push_back("folder " + path_.string());
      return;
    }
    keep_path("holds files");
  }

  // The ".git" the program made for its "git init" goes with everything in
  // it; the folder's own files are never looked at.
  void undo_repository() {
    if (!noted(CreationStep::repository)) return;
    const fs::path git_folder = path_ / ".git";
    std::error_code error;
    const auto status = fs::symlink_status(git_folder, error);
    if (error || !fs::exists(status)) return;
    if (!fs::is_directory(status)) {
      keep(fmt::format("{} (not the folder the program made)", git_folder.string()));
      return;
    }
    if (remove_folder_tree(git_folder)) {
      keep(fmt::format("{} (it could not be removed)", git_folder.string()));
      return;
    }
    undo_.removed.push_back("repository " + git_folder.string());
  }

  void undo_worktree_creation() {
    if (entry_.steps && entry_.steps->empty()) {
      // Nothing was made yet: no Git is asked. Whatever has the names is
      // someone else's; empty folders made above it below the stop folder
      // go.
      if (exists_at(path_)) {
        keep_path(not_made);
      } else if (!entry_.stop_folder.empty()) {
        remove_empty_folders_below(path_.parent_path(), entry_.stop_folder);
      }
      return;
    }
    const auto common = worktree_facts(repository_, cancel_);
    if (!common) {
      keep(fmt::format("{}{} (the repository {} cannot be read)", path_.string(),
                       entry_.branch.empty() ? "" : " and branch " + entry_.branch, repository_.string()));
      return;
    }
    bool folder_is_own = noted(CreationStep::folder);
    bool branch_is_own = noted(CreationStep::branch);
    if (!entry_.steps) {
      // An older build made both in one "worktree add -b", which makes no
      // worktree where the branch existed: a worktree of the repository at
      // the path on the row's branch shows both its own. Without one,
      // neither is known to be.
      folder_is_own = branch_is_own = is_worktree_on_branch(common->common_folder);
      if (!folder_is_own) {
        if (exists_at(path_)) keep_path(unknown_maker);
        if (branch_tip()) keep_branch(unknown_maker);
        return;
      }
    }
    // A branch with commits of its own is someone's work, and so is the
    // worktree that has it checked out: both stay.
    const auto tip = branch_is_own ? branch_tip() : std::nullopt;
    if (tip) {
      if (const auto why = why_branch_stays(*tip)) {
        keep_branch(*why);
        if (exists_at(path_)) keep_path("its branch stays");
        return;
      }
    }
    // Only the program's own worktree holds its branch back; a folder that
    // is someone else's stays, and Git itself keeps a branch that some
    // worktree has checked out.
    const bool worktree_stays = folder_is_own && undo_worktree(common->common_folder);
    if (!folder_is_own && exists_at(path_)) keep_path(not_made);
    static_cast<void>(run_git_command(repository_, {"worktree", "prune"}, git_query_seconds, cancel_));
    if (tip) {
      if (worktree_stays) {
        keep_branch("its worktree stays");
      } else if (!run_git_command(repository_, {"branch", "-D", entry_.branch}, git_query_seconds, cancel_)) {
        // Git refuses to delete a branch that some worktree has checked out.
        keep_branch("Git could not delete it");
      } else {
        undo_.removed.push_back("branch " + entry_.branch);
      }
    }
    if (!worktree_stays && !entry_.stop_folder.empty()) {
      remove_empty_folders_below(path_.parent_path(), entry_.stop_folder);
    }
  }

  // Whether the path is the top of a worktree of the repository whose HEAD
  // is the row's branch.
  bool is_worktree_on_branch(const fs::path& common_folder) const {
    if (entry_.branch.empty() || !exists_at(path_)) return false;
    const auto facts = worktree_facts(path_, cancel_);
    const auto folder = canonical_or_none(path_);
    if (!facts || !folder || facts->top_level != *folder || facts->common_folder != common_folder) return false;
    const auto head = platform::read_file_bytes(facts->git_folder / "HEAD", 4096);
    return head && without_trailing_white_space(*head) == "ref: refs/heads/" + entry_.branch;
  }

  // True when the worktree's folder stays.
  bool undo_worktree(const fs::path& common_folder) {
    std::error_code error;
    const auto status = fs::symlink_status(path_, error);
    if (error || !fs::exists(status)) {
      // A locked record of a folder that is gone outlives every prune.
      unlock();
      return false;
    }
    if (!fs::is_directory(status)) {
      keep_path("not a folder the program made");
      return true;
    }
    const auto facts = worktree_facts(path_, cancel_);
    const auto folder = canonical_or_none(path_);
    if (!facts || !folder || facts->top_level != *folder || facts->common_folder != common_folder) {
      if (holds_only_git_link(path_) && !remove_folder_tree(path_)) {
        undo_.removed.push_back("folder " + path_.string());
        return false;
      }
      keep_path(fmt::format("no worktree of {}", repository_.string()));
      return true;
    }
    // Git marks a worktree locked while "worktree add" fills it: a cut-short
    // checkout, whose missing files are no changes of anyone's.
    if (fs::exists(facts->git_folder / "locked", error)) {
      unlock();
    } else {
      const auto changes = run_git_text(path_, {"status", "--porcelain"}, cancel_);
      if (!changes) {
        keep_path("its state cannot be read");
        return true;
      }
      if (!changes->empty()) {
        keep_path("holds changes of its own");
        return true;
      }
    }
    static_cast<void>(run_git_command(repository_, {"worktree", "remove", "--force", path_.string()},
                                      worktree_remove_seconds, cancel_));
    if (fs::exists(fs::symlink_status(path_, error))) {
      keep_path("Git could not remove it");
      return true;
    }
    undo_.removed.push_back("worktree " + path_.string());
    return false;
  }

  void unlock() {
    static_cast<void>(run_git_command(repository_, {"worktree", "unlock", path_.string()}, git_query_seconds, cancel_));
  }

  std::optional<std::string> branch_tip() const {
    if (entry_.branch.empty()) return std::nullopt;
    auto tip = run_git_text(repository_, {"rev-parse", "--verify", "--quiet", "refs/heads/" + entry_.branch}, cancel_);
    if (!tip || tip->empty()) return std::nullopt;
    return tip;
  }

  // None when the tip is the commit the branch was made from or behind it:
  // no commit is lost with the branch.
  std::optional<std::string_view> why_branch_stays(const std::string& tip) const {
    if (entry_.base_commit.empty()) return "no commit it was made from is known";
    auto behind = run_git_command(repository_, {"merge-base", "--is-ancestor", tip, entry_.base_commit},
                                  git_query_seconds, cancel_);
    if (behind) return std::nullopt;
    const auto& failure = behind.error().command;
    const bool ahead = failure.kind == platform::ProcessRunError::Kind::failed && failure.output.exit_code == 1;
    return ahead ? "has commits of its own" : "cannot be compared with the commit it was made from";
  }

  void keep_branch(std::string_view why) { keep(fmt::format("branch {} ({})", entry_.branch, why)); }

  const storage::CreationEntry& entry_;
  const fs::path path_;
  const fs::path repository_;
  const platform::CancelFlag& cancel_;
  CreationUndo undo_;
};

}  // namespace

CreationUndo undo_creation(const storage::CreationEntry& entry, const platform::CancelFlag& cancel) {
  return Undo(entry, cancel).run();
}

std::string describe_unchecked_creation(const storage::CreationEntry& entry) {
  return fmt::format("{} (no check tells whether a {} creation was finished; its journal row stays)", entry.path,
                     storage::creation_kind_text(entry.kind));
}

}  // namespace brindlemoor::git
