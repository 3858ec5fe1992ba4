#pragma once
// Carrying what an agent changed in its own worktree into another folder: the
// user's workspace, or a team's integration worktree. Paths that both sides
// changed differently are found before anything is written; the rest travels
// as a binary patch that is checked before it is applied. Agent runs, threads
// and team runs all apply their work through here.

#include "git/worktrees/worktree_apply.hpp"
#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::integration {

using git::ConflictStrategy;

// The worktree whose changes are carried over.
struct WorktreeChangeSource {
  std::string owner_id;     // the team run or agent run that owns it; not used here
  std::string base_commit;  // where the worktree started: its changes are all that differs from it
  std::string branch_name;  // not used here
  std::filesystem::path worktree_path;
  std::optional<std::string> applied_at;  // set: its changes went in already, so it is refused
  std::optional<std::string> cleaned_at;  // set: its worktree is gone, so it is refused
};

// What a thread's apply calls its source.
using IntegrationSource = WorktreeChangeSource;

struct IntegrationOutcome {
  std::vector<std::string> conflicts;  // sorted by byte order
  std::string outcome;                 // git::apply_outcome_applied, _empty or _conflicts
};

// Brings the source's changes since its base commit into `target_folder`.
// The answer is "conflicts" (under abort, for paths both sides changed
// differently, with neither side touched; or for a patch the target refuses,
// with the target untouched), "applied" (a patch went in, or paths both sides
// changed were settled by the strategy) or "empty" (nothing to bring over).
//
// Refused as an invalid path, before any Git command: a source with
// `applied_at` or `cleaned_at`, or an empty base commit; likewise a selection
// naming a path the source did not change. Past the abort check the source's
// index holds all its changes (`add -A`), whatever happens later. Before the
// target is touched, a change that may not be carried (a link leading out of
// the target folder, a name that is not UTF-8) refuses the whole apply with
// the error naming it (git::find_refused_carried_change). The patch file
// lives only for the call.
git::WorktreeResult<IntegrationOutcome> team_run_integrate_worker_result(
    const WorktreeChangeSource& source, const std::filesystem::path& target_folder, ConflictStrategy strategy,
    const platform::CancelFlag& cancel, const std::optional<std::vector<std::string>>& selection = std::nullopt);

// For a change that may not be carried, the sentence naming it ("f.txt is a
// link that leads outside the workspace."), its odd bytes shown as "\xNN";
// none for any other failure.
std::optional<std::string> describe_refused_change(const git::WorktreeError& error);

}  // namespace brindlemoor::integration
