#pragma once
// The review of a worktree against the commit it was made from: one entry
// per changed or new file with its status and line counts, the totals, and
// whether the changes may be applied. This is the one review engine: agent
// runs feed it now, and any other owner of a worktree (a thread, a team run)
// builds its own target for the same engine and answers the same JSON.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent_worktrees/run_tool_failures.hpp"
#include "agent_worktrees/run_worktree.hpp"
#include "records/run_records.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::runs {

// What the engine reviews, built by each caller from its own record.
struct RunReviewTarget {
  std::string base_commit;  // the left side of every comparison
  std::string branch_name;
  std::string run_id;  // must not be empty
  std::filesystem::path worktree_path;
  std::optional<std::string> applied_at;
  std::optional<std::string> cleaned_at;
  std::optional<KilnmarkVerification> verification;  // copied into the review as it is
  std::uint8_t state_code = 0;                       // 3 and above allow applying
  std::vector<RunToolFailure> failed_tools;          // copied into the review as they are
};

// One changed path, relative with "/" separators; `status` is "added",
// "copied", "deleted", "modified", "renamed", "type-changed" or "unknown".
struct RunChange {
  std::string path;
  std::string status;

  friend bool operator==(const RunChange&, const RunChange&) = default;
};

// Counts are absent for a file whose lines were not counted (binary). A path
// that is not UTF-8 is shown with its odd bytes as "\xNN" (a real path never
// holds a backslash). A link that was added or changed names its target, as
// the link holds it, so that a link leading anywhere is seen before it is
// applied.
struct RunReviewFile {
  std::optional<std::int64_t> additions;
  std::optional<std::int64_t> deletions;
  std::string path;
  std::string status;
  bool binary = false;
  std::optional<std::string> link_target = std::nullopt;

  friend bool operator==(const RunReviewFile&, const RunReviewFile&) = default;
};

struct RunReview {
  std::string base_commit;
  std::string branch_name;
  std::vector<RunToolFailure> failed_tools;
  std::vector<RunReviewFile> files;  // sorted by path, byte by byte
  std::string run_id;
  std::optional<KilnmarkVerification> verification;
  std::int64_t total_additions = 0;  // the present counts summed
  std::int64_t total_deletions = 0;
  bool can_apply = false;
};

struct NumstatCounts {
  std::optional<std::int64_t> additions;
  std::optional<std::int64_t> deletions;
  bool binary = false;

  friend bool operator==(const NumstatCounts&, const NumstatCounts&) = default;
};

// The entries of a "diff --name-status -z" output; a rename or copy is listed
// under its new path. Paths that fail the relative-path rule and excluded
// paths are left out.
std::vector<RunChange> collect_run_changed_files(std::string_view name_status);

// The counts of a "diff --numstat" line; "-" in either field means binary.
NumstatCounts parse_numstat_counts(std::string_view numstat);

// The target of a stored agent run; its status is the state code, queued 0
// to cancelled 6, and its failed calls are read from its events.
RunReviewTarget build_agent_run_review_request(const AgentRun& run);

// No files, no totals, not applicable; the rest copied from the target.
RunReview build_empty_run_review(const RunReviewTarget& target);

// What changed against the base commit, untracked files included. A target
// not yet prepared, or a folder that is no Git work tree, gives an empty
// review. Reads no database and changes nothing.
RunReviewResult<RunReview> review_agent_run_changes(const RunReviewTarget& target);

// The same for a stored agent run.
RunReviewResult<RunReview> review_agent_run_worktree(const AgentRun& run);

// "baseCommit", "branchName", "canApply", "failedTools" only when a call
// failed (each "name", null when unnamed, and "reason"), "files" (each "additions",
// "binary", "deletions", "linkTarget" for a link only, "path", "status"),
// "runId", "totalAdditions", "totalDeletions", "verification", in this order.
const support::RecordReader<RunToolFailure>& record_reader(support::Tag<RunToolFailure>);
const support::RecordReader<RunReviewFile>& record_reader(support::Tag<RunReviewFile>);
const support::RecordReader<RunReview>& record_reader(support::Tag<RunReview>);

nlohmann::ordered_json serialize_run_review(const RunReview& review);

}  // namespace brindlemoor::runs
