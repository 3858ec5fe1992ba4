#pragma once
// The worktrees on which agent runs, threads and team workers edit: each on a
// branch of its own, in a folder below a worktrees root that no link can
// lead out of, and the Git runner that all worktree work uses.

#include "platform/process/cancel_flag.hpp"
#include "platform/process/captured_process.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"
#include "support/text/path_components.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::string_view worktree_branch_prefix = "brindlemoor/";
// Worktree commands list and diff whole trees: four times the usual cap.
inline constexpr std::uint64_t worktree_max_output_bytes = 33'554'432;

struct WorktreePlan {
  std::string base_commit;  // empty in a plan handed in; filled in once the worktree exists
  std::string branch;       // begins with worktree_branch_prefix
  std::filesystem::path path;
};

// Callers turn this into texts of their own; nothing here is shown to users.
struct WorktreeError {
  enum class Kind {
    invalid_path,   // refused by the path, branch or argument rules, or not resolvable
    command,        // `git` failed: see `command`
    io,             // a file-system operation failed: see `io`
    link_outside,   // a change to carry is a link leading out of the target folder: see `path`
    name_not_utf8,  // a change to carry has a name that is not UTF-8: see `path`
  };
  Kind kind = Kind::invalid_path;
  platform::ProcessRunError command;  // for `command`, with the captured output of a failed run
  std::error_code io;                 // for `io`
  std::string path;                   // for the two refusals of a change, relative, as Git names it

  static WorktreeError invalid_path() { return {}; }
  static WorktreeError failed_command(platform::ProcessRunError error) {
    return {Kind::command, std::move(error), {}, {}};
  }
  static WorktreeError failed_io(std::error_code error) { return {Kind::io, {}, error, {}}; }
  static WorktreeError refused_change(Kind kind, std::string path) { return {kind, {}, {}, std::move(path)}; }
};

template <class T>
using WorktreeResult = std::expected<T, WorktreeError>;

// An `io` failure, ready to return; the second takes errno as it is now.
inline std::unexpected<WorktreeError> worktree_io_failure(std::error_code error) {
  return std::unexpected(WorktreeError::failed_io(error));
}
inline std::unexpected<WorktreeError> worktree_io_failure_from_errno() {
  return worktree_io_failure({errno, std::generic_category()});
}

// One `git` run in `folder`, 32 MiB kept per stream: standard output without
// trailing white space, or the runner's failure with its captured output.
WorktreeResult<std::string> run_git_command(const std::filesystem::path& folder,
                                            const std::vector<std::string>& arguments, std::uint64_t time_limit_seconds,
                                            const platform::CancelFlag& cancel);

// The same for a listing of names ("-z"): standard output kept byte for byte
// and untrimmed, so that a name which is not UTF-8, or ends in a space,
// stays exactly as Git printed it.
WorktreeResult<std::string> run_git_listing(const std::filesystem::path& folder,
                                            const std::vector<std::string>& arguments,
                                            const platform::CancelFlag& cancel);

// `root` joined with `relative`, once nothing on the way leaves the root:
// `relative` may have no root, drive or ".." component, and every part of it
// that exists already must resolve, links followed, inside the root; a link
// whose target is missing must point inside it too, since a write through it
// would create that target. Only what exists now is checked.
WorktreeResult<std::filesystem::path> resolve_path_within_root(const std::filesystem::path& root,
                                                               const std::filesystem::path& relative);

// What a worktree's creation tells its journal: the checked plan, its base
// commit filled in, just before anything is made (false stops the add before
// it begins), then each thing once it is made (false: the note could not be
// kept, and the add stops there, as failed). Either may be empty.
struct WorktreeJournal {
  std::function<bool(const WorktreePlan&)> begin;
  std::function<bool(storage::CreationStep)> made;
};

// A worktree on a new branch in three steps, each told to `made` once it is
// done: "git branch" makes the branch at `base_commit` (Git refuses one that
// exists by then), the folder `path` is made (refused, as `io` "file
// exists", where anything is by then), and "worktree add" checks the branch
// out in it. So a branch or folder that appeared after the caller's checks
// is never told as made. A failure leaves what was made to the journal's
// undo.
WorktreeResult<void> add_worktree_on_new_branch(const std::filesystem::path& repository,
                                                const std::filesystem::path& path, const std::string& branch,
                                                std::string_view base_commit,
                                                const std::function<bool(storage::CreationStep)>& made,
                                                const platform::CancelFlag& cancel);

// Creates `worktrees_root`, checks the plan (a path below the root that does
// not exist yet, whose folder resolves inside the root, and a branch in the
// application's namespace), then adds it by add_worktree_on_new_branch in
// `repository`, the folders above it made first. A refusal of the journal is
// an `io` failure. A failure leaves what was made to the journal's undo;
// without a journal, the empty folders made above the worktree go.
WorktreeResult<WorktreePlan> add_git_worktree(const std::filesystem::path& repository,
                                              const std::filesystem::path& worktrees_root, const WorktreePlan& plan,
                                              std::string_view base_commit, const platform::CancelFlag& cancel,
                                              const WorktreeJournal& journal = {});

// "-" and the first 8 bytes of the id, for folder and branch names; none
// without an id.
std::optional<std::string> worktree_dir_name_from_id(std::optional<std::string_view> id);

// At most `count` bytes of `text`, cut back to a character boundary.
std::string take_id_prefix(std::string_view text, std::size_t count);

// The textual rules of a path below a root: no leading separator of either
// kind, no drive letter, no ".." component (either separator counts).
bool is_plain_relative_path(std::string_view text);

// Whether `inner`, compared component by component, is `outer` or lies below
// it; the browser's path containment shares it, so it lives in support.
using support::is_same_or_below;

// Removes `folder` and then each folder above it for as long as it is empty
// and lies strictly below `root`; the root itself stays. A worktree's
// removal leaves no empty folders of its item or workspace behind.
void remove_empty_folders_below(const std::filesystem::path& folder, const std::filesystem::path& root);

}  // namespace brindlemoor::git
