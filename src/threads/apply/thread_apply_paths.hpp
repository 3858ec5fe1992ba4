#pragma once
// The paths an apply works on: a requested path in one normal form, the
// user's selection checked against the review, and the event's payload.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent_worktrees/run_review.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::threads {

// Backslashes read as "/"; refused are the empty path, more than 4096
// bytes, NUL and control characters, a leading "/", a drive letter, and an
// empty, "." or ".." piece (so "a//b", "./a" and "a/" too).
std::optional<std::string> normalize_thread_change_path(std::string_view path);

// None: everything (no list, or an empty one). Otherwise at most 256 paths,
// each normal, listed by the review and given once, in request order;
// INVALID_ARGUMENT otherwise.
std::expected<std::optional<std::vector<std::string>>, ipc::CommandError> select_thread_apply_paths(
    const std::optional<std::vector<std::string>>& requested, std::span<const runs::RunReviewFile> files);

// The review's paths in normal form; those that have none are left out.
std::vector<std::string> collect_changed_paths(std::span<const runs::RunReviewFile> files);

// The paths of `paths` that are in `kept`, in their order.
std::vector<std::string> filter_changes_by_selection(std::span<const std::string> paths,
                                                     std::span<const std::string> kept);

// {"appliedCheckpointId", "changedPaths" (only with a selection), "outcome", "preApplyCheckpointId"}.
nlohmann::json build_thread_apply_payload(std::string_view outcome, std::string_view pre_apply_checkpoint_id,
                                          std::string_view applied_checkpoint_id,
                                          const std::optional<std::vector<std::string>>& selection);

}  // namespace brindlemoor::threads
