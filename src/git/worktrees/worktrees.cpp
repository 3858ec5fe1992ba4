#include "git/worktrees/worktrees.hpp"

#include "git/common/git_runner.hpp"
#include "git/common/stale_locks.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t worktree_add_seconds = 120;

std::unexpected<WorktreeError> refused() { return std::unexpected(WorktreeError::invalid_path()); }

bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The components of a path, without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Windows forms are refused on every platform, so a path text means the same
// wherever it was made: a leading separator of either kind (also UNC and
// device paths) and a drive letter, with or without a separator after it.
bool has_root(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '/' || text.front() == '\\') return true;
  return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':';
}

// Either separator counts, so "..\\x" is refused as it would be on Windows.
bool has_parent_component(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("/\\", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Whether the metadata of `path` itself (a link, not its target) can be read.
bool has_entry(const fs::path& path) {
  std::error_code error;
  static_cast<void>(fs::symlink_status(path, error));
  return !error;
}

// Where an existing entry leads, links followed. For a link whose target is
// missing that is where the target would be made: its folder part resolved,
// the rest taken as written.
std::optional<fs::path> resolve_entry(const fs::path& entry) {
  std::error_code error;
  fs::path resolved = fs::canonical(entry, error);
  if (!error) return resolved;
  if (!fs::is_symlink(fs::symlink_status(entry, error)) || error) return std::nullopt;
  const fs::path target = fs::read_symlink(entry, error);
  if (error) return std::nullopt;
  resolved = fs::weakly_canonical(target.is_absolute() ? target : entry.parent_path() / target, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace

bool is_plain_relative_path(std::string_view text) { return !has_root(text) && !has_parent_component(text); }

WorktreeResult<std::string> run_git_command(const fs::path& folder, const std::vector<std::string>& arguments,
                                            std::uint64_t time_limit_seconds, const platform::CancelFlag& cancel) {
  auto invocation = git_invocation(folder, arguments, time_limit_seconds);
  invocation.max_output_bytes = worktree_max_output_bytes;
  auto run = platform::run_captured_process(invocation, cancel);
  if (!run) {
    log_lock_in_the_way(folder, run.error().output.standard_error);
    return std::unexpected(WorktreeError::failed_command(std::move(run.error())));
  }
  return std::string(without_trailing_white_space(run->standard_output));
}

WorktreeResult<std::string> run_git_listing(const fs::path& folder, const std::vector<std::string>& arguments,
                                            const platform::CancelFlag& cancel) {
  auto invocation = git_invocation(folder, arguments, git_query_seconds);
  invocation.max_output_bytes = worktree_max_output_bytes;
  // The captured text is decoded lossily; the sink sees the bytes themselves.
  std::mutex guard;
  std::string bytes;
  const platform::OutputSink keep_bytes = [&](platform::OutputStream stream, std::string_view chunk) {
    if (stream != platform::OutputStream::standard_output) return;
    const std::lock_guard lock(guard);
    bytes.append(chunk);
  };
  auto run = platform::run_captured_process(invocation, cancel, keep_bytes);
  if (!run) return std::unexpected(WorktreeError::failed_command(std::move(run.error())));
  return bytes;
}

WorktreeResult<fs::path> resolve_path_within_root(const fs::path& root, const fs::path& relative) {
  const std::string& text = relative.native();
  if (!is_plain_relative_path(text) || relative.has_root_path()) return refused();
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return refused();
  fs::path walk = canonical_root;
  for (const auto& part : relative) {
    if (part.empty()) continue;
    walk /= part;
    // A link that leads nowhere yet still counts: a write through it would
    // create its target.
    if (!has_entry(walk)) break;
    auto resolved = resolve_entry(walk);
    if (!resolved || !is_same_or_below(*resolved, canonical_root)) return refused();
    walk = std::move(*resolved);
  }
  return root / relative;
}

WorktreeResult<void> add_worktree_on_new_branch(const fs::path& repository, const fs::path& path,
                                                const std::string& branch, std::string_view base_commit,
                                                const std::function<bool(storage::CreationStep)>& made,
                                                const platform::CancelFlag& cancel) {
  const auto tell = [&](storage::CreationStep step) -> WorktreeResult<void> {
    if (made && !made(step)) return worktree_io_failure(std::make_error_code(std::errc::io_error));
    return {};
  };
  // Without "--force" Git makes the ref only where there is none: a branch
  // of the same name made meanwhile fails this, and is never told as made.
  if (auto branched =
          run_git_command(repository, {"branch", "--", branch, std::string(base_commit)}, git_query_seconds, cancel);
      !branched) {
    return std::unexpected(std::move(branched.error()));
  }
  if (auto told = tell(storage::CreationStep::branch); !told) return told;
  // mkdir fails where anything is: a folder made meanwhile is not the program's.
  if (::mkdir(path.c_str(), 0777) != 0) return worktree_io_failure_from_errno();
  if (auto told = tell(storage::CreationStep::folder); !told) return told;
  if (auto added =
          run_git_command(repository, {"worktree", "add", path.string(), branch}, worktree_add_seconds, cancel);
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  return tell(storage::CreationStep::worktree);
}

WorktreeResult<WorktreePlan> add_git_worktree(const fs::path& repository, const fs::path& worktrees_root,
                                              const WorktreePlan& plan, std::string_view base_commit,
                                              const platform::CancelFlag& cancel, const WorktreeJournal& journal) {
  std::error_code error;
  fs::create_directories(worktrees_root, error);
  if (error) return std::unexpected(WorktreeError::failed_io(error));

  if (!is_same_or_below(plan.path, worktrees_root)) return refused();
  fs::path below;
  const auto plan_parts = components(plan.path);
  for (auto part = plan_parts.begin() + static_cast<std::ptrdiff_t>(components(worktrees_root).size());
       part != plan_parts.end(); ++part) {
    below /= *part;
  }
  auto worktree = resolve_path_within_root(worktrees_root, below);
  if (!worktree) return std::unexpected(std::move(worktree.error()));
  if (has_entry(*worktree)) return refused();
  if (!plan.branch.starts_with(worktree_branch_prefix)) return refused();

  // Before the first folder is made for it, so that a start after a kill
  // finds every folder the add made in the journal.
  if (journal.begin && !journal.begin(WorktreePlan{std::string(base_commit), plan.branch, *worktree})) {
    return worktree_io_failure(std::make_error_code(std::errc::io_error));
  }
  if (const fs::path parent = worktree->parent_path(); !parent.empty()) {
    fs::create_directories(parent, error);
    if (error) return std::unexpected(WorktreeError::failed_io(error));
    const fs::path canonical_root = fs::canonical(worktrees_root, error);
    if (error) return refused();
    const fs::path canonical_parent = fs::canonical(parent, error);
    if (error || !is_same_or_below(canonical_parent, canonical_root)) return refused();
  }
  auto added = add_worktree_on_new_branch(repository, *worktree, plan.branch, base_commit, journal.made, cancel);
  if (!added) {
    // A journal's undo takes back what was made, the empty folders above it
    // with the rest; an add that keeps none takes back those folders itself.
    if (!journal.begin) remove_empty_folders_below(worktree->parent_path(), worktrees_root);
    return std::unexpected(std::move(added.error()));
  }
  return WorktreePlan{std::string(base_commit), plan.branch, std::move(*worktree)};
}

void remove_empty_folders_below(const fs::path& folder, const fs::path& root) {
  const std::size_t root_depth = components(root).size();
  for (fs::path current = folder; is_same_or_below(current, root) && components(current).size() > root_depth;
       current = current.parent_path()) {
    // rmdir refuses a folder that is not empty, so nothing else is ever taken.
    if (::rmdir(current.c_str()) != 0) return;
  }
}

std::optional<std::string> worktree_dir_name_from_id(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  return "-" + take_id_prefix(*id, 8);
}

std::string take_id_prefix(std::string_view text, std::size_t count) {
  return std::string(support::cut_at_byte_limit(text, count));
}

}  // namespace brindlemoor::git
