#include "agent_worktrees/worker_result_integration.hpp"

#include "git/common/git_runner.hpp"
#include "git/worktrees/carried_changes.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace brindlemoor::integration {
namespace {

namespace fs = std::filesystem;
using git::WorktreeError;
using git::WorktreeResult;
using Paths = std::vector<std::string>;

std::unexpected<WorktreeError> invalid_input() { return std::unexpected(WorktreeError::invalid_path()); }

// A listing sorted by byte order without repeats, then narrowed to the
// selection, which may name only paths among them.
WorktreeResult<Paths> sorted_and_selected(WorktreeResult<Paths> listed, const std::optional<Paths>& selection) {
  if (!listed) return listed;
  std::sort(listed->begin(), listed->end());
  listed->erase(std::unique(listed->begin(), listed->end()), listed->end());
  if (!selection) return listed;
  if (git::any_path_outside(*selection, *listed)) return invalid_input();
  git::retain_listed_paths(*listed, *selection);
  return listed;
}

IntegrationOutcome outcome_of(Paths conflicts, std::string_view outcome) {
  return IntegrationOutcome{std::move(conflicts), std::string(outcome)};
}

}  // namespace

WorktreeResult<IntegrationOutcome> team_run_integrate_worker_result(const WorktreeChangeSource& source,
                                                                    const fs::path& target_folder,
                                                                    ConflictStrategy strategy,
                                                                    const platform::CancelFlag& cancel,
                                                                    const std::optional<Paths>& selection) {
  if (source.applied_at || source.cleaned_at || source.base_commit.empty()) return invalid_input();
  const fs::path& worktree = source.worktree_path;

  const auto target_changes = git::list_uncommitted_paths(target_folder, cancel);
  if (!target_changes) return std::unexpected(target_changes.error());
  const auto changed =
      sorted_and_selected(git::list_changed_paths_since_base(worktree, source.base_commit, cancel), selection);
  if (!changed) return std::unexpected(changed.error());
  auto first_split = git::partition_paths_by_target_changes(worktree, target_folder, *target_changes, *changed);
  if (!first_split) return std::unexpected(std::move(first_split.error()));
  // Under abort a conflict stops everything before the source is staged.
  if (strategy == ConflictStrategy::abort && !first_split->conflicting.empty()) {
    return outcome_of(std::move(first_split->conflicting), git::apply_outcome_conflicts);
  }

  // Staging takes in what the agent created as well, so one patch carries all.
  if (auto added = git::run_git_command(worktree, {"add", "-A"}, git::git_bulk_seconds, cancel); !added) {
    return std::unexpected(std::move(added.error()));
  }
  const auto staged = sorted_and_selected(git::list_staged_paths(worktree, source.base_commit, cancel), selection);
  if (!staged) return std::unexpected(staged.error());
  auto split = git::partition_paths_by_target_changes(worktree, target_folder, *target_changes, *staged);
  if (!split) return std::unexpected(std::move(split.error()));
  // All or nothing: a change that may not go in stops the others before the
  // target is touched.
  Paths carried = split->clean;
  if (strategy == ConflictStrategy::use_run) {
    carried.insert(carried.end(), split->conflicting.begin(), split->conflicting.end());
  }
  if (auto refused = git::find_refused_carried_change(worktree, target_folder, carried)) {
    return std::unexpected(std::move(*refused));
  }

  auto patch = git::create_apply_patch_file();
  if (!patch) return std::unexpected(std::move(patch.error()));
  auto applied = git::apply_binary_diff_with_check({std::move(split->clean), std::move(split->conflicting), worktree,
                                                    source.base_commit, patch->path, cancel, strategy, target_folder});
  if (!applied) return std::unexpected(std::move(applied.error()));
  if (applied->outcome == git::apply_outcome_conflicts) return outcome_of(std::move(applied->paths), applied->outcome);

  // The outcome is decided here, alike for every strategy: "applied" needs a
  // patch that went in or a conflict that the strategy settled.
  std::error_code error;
  const auto patch_size = fs::file_size(patch->path, error);
  if (error) return git::worktree_io_failure(error);
  if (patch_size == 0 && applied->paths.empty()) return outcome_of({}, git::apply_outcome_empty);
  return outcome_of(std::move(applied->paths), git::apply_outcome_applied);
}

std::optional<std::string> describe_refused_change(const WorktreeError& error) {
  const std::string path = support::escape_ill_formed_utf8(error.path);
  switch (error.kind) {
    case WorktreeError::Kind::link_outside:
      return path + " is a link that leads outside the workspace.";
    case WorktreeError::Kind::name_not_utf8:
      return path + " has a name that is not UTF-8 text.";
    default:
      return std::nullopt;
  }
}

}  // namespace brindlemoor::integration
