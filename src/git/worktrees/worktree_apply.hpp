#pragma once
// Carrying a worktree's changes into another folder: as a binary patch that
// is checked before it is applied, and by copying single changed paths.

#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktrees.hpp"
#include "support/json/tag.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

// How an apply treats the paths that the target has changed too.
enum class ConflictStrategy {
  abort,           // the caller stops before applying when there is any
  keep_workspace,  // they keep the target's version
  use_run,         // they take the source's version and are staged in the target
};

// "abort", "keep-workspace", "use-run".
std::string_view conflict_strategy_text(ConflictStrategy strategy);
std::optional<ConflictStrategy> conflict_strategy_from_text(std::string_view text);
// The same texts, for requests that name a strategy.
std::span<const std::string_view> enum_names(support::Tag<ConflictStrategy>);

struct WorktreeApplyRequest {
  std::vector<std::string> patch_paths;     // changed in the source only
  std::vector<std::string> conflict_paths;  // changed in both, differently
  std::filesystem::path source_folder;
  std::string base_commit;           // where the source worktree started
  std::filesystem::path patch_file;  // the path of an ApplyPatchFile
  platform::CancelFlag cancel;
  ConflictStrategy strategy = ConflictStrategy::abort;
  std::filesystem::path target_folder;
};

inline constexpr std::string_view apply_outcome_applied = "applied";
inline constexpr std::string_view apply_outcome_empty = "empty";
inline constexpr std::string_view apply_outcome_conflicts = "conflicts";

struct WorktreeApplyOutcome {
  std::vector<std::string> paths;  // shown as the apply's conflicts
  std::string outcome;             // one of the three outcome texts
};

inline constexpr std::string_view apply_patch_prefix = "brindlemoor-apply";

// The file that a patch of workspace contents passes through: new and empty,
// made by mkstemp with mode 0600 in a private folder of its own (so no other
// user can read it, foresee its name or put a file there first). File and
// folder go when the object goes.
struct ApplyPatchFile {
  PrivateTemporaryFolder folder;
  std::filesystem::path path;
};

// "brindlemoor-apply-XXXXXX" in a new "brindlemoor-apply-<pid>-<ns>-XXXXXX"
// folder of the system temporary folder.
WorktreeResult<ApplyPatchFile> create_apply_patch_file();

// The source's index against its base, limited to `patch_paths`, as a binary
// patch; a patch that `git apply --check` refuses leaves the target untouched
// and is the outcome "conflicts". Under "use-run" the conflicting paths are
// then copied from the source and staged in the target.
WorktreeResult<WorktreeApplyOutcome> apply_binary_diff_with_check(const WorktreeApplyRequest& request);

// Makes `relative` in the target what it is in the source: copied (a folder
// with everything in it, a link as a link with the same target), or removed
// when the source no longer has it. Its folders must resolve inside both
// roots; the entry itself is replaced in the target, never written through.
WorktreeResult<void> copy_changed_path(const std::filesystem::path& source_root,
                                       const std::filesystem::path& target_root, std::string_view relative);

// Content, permission bits and modification time, replacing a target file.
// Neither end is followed if it is a link: the target is replaced, not
// written through.
WorktreeResult<void> copy_file_to(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates `target` and copies the folder into it. A link inside is made
// again as a link with the same target, never followed, so nothing outside
// the source is read; entries that are neither files, folders nor links are
// refused.
WorktreeResult<void> copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace brindlemoor::git
