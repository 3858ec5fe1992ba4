#pragma once
// Running the checks of a Kilnmark plan in a run's worktree: one after
// another, each a child process in a session of its own with its own
// time-out, bounded output, and the run's cancellation flag; and how the
// outcomes make the verification's overall status. Writes nothing.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kilnmark/kilnmark_discovery.hpp"
#include "platform/process/cancel_flag.hpp"
#include "records/run_records.hpp"

namespace brindlemoor::runs {

struct KilnmarkExecutionPlan {
  std::string run_id;
  std::string fingerprint;
  std::vector<KilnmarkCheck> checks;  // in discovery order
};

// Kept of each output stream of a check, and of the two combined.
inline constexpr std::size_t kilnmark_output_limit = 524'288;
inline constexpr std::string_view kilnmark_truncation_marker = "\n[Output truncated by Brindlemoor]";

inline constexpr std::string_view kilnmark_unresolved_output =
    "Brindlemoor could not resolve this Kilnmark check executable.";
inline constexpr std::string_view kilnmark_not_started_output = "Brindlemoor could not start this Kilnmark check.";
inline constexpr std::string_view kilnmark_timed_out_output = "Brindlemoor Kilnmark check timed out.";

// 1 to 64 checks of distinct ids, each a valid command of one of the four
// package managers; the failure is a message for the log.
std::expected<void, std::string> validate_kilnmark_execution_plan(const KilnmarkExecutionPlan& plan);

std::expected<KilnmarkExecutionPlan, std::string> build_kilnmark_execution_plan(std::string run_id,
                                                                                std::string fingerprint,
                                                                                std::vector<KilnmarkCheck> checks);

// Standard output, a line feed when both have text, standard error; over
// the limit, cut at a character boundary to end with the marker.
std::string combine_check_output(std::string_view standard_output, std::string_view standard_error);

// One result per check that started, in plan order; once `cancel` is set no
// further check starts. Fails (with a message for the log) only for an
// invalid plan or a worktree that is no folder.
std::expected<KilnmarkVerification, std::string> run_kilnmark_checks(const KilnmarkExecutionPlan& plan,
                                                                     std::string_view worktree_path,
                                                                     const platform::CancelFlag& cancel);

}  // namespace brindlemoor::runs
