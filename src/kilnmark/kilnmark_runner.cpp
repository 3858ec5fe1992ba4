#include "kilnmark/kilnmark_runner.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>

#include "platform/process/captured_process.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/launch/profile_launch.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_plan_run_id_bytes = 200;
constexpr std::size_t max_plan_fingerprint_bytes = 256;
constexpr std::size_t max_plan_checks = 64;
constexpr std::uint64_t max_plan_check_timeout_ms = 3'600'000;

bool is_plain_plan_text(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !has_kilnmark_control_byte(text);
}

bool is_package_manager_executable(std::string_view executable) {
  return executable == "bun" || executable == "npm" || executable == "pnpm" || executable == "yarn";
}

std::int64_t elapsed_check_ms(std::chrono::steady_clock::time_point started) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return std::min<std::int64_t>(elapsed.count(), std::numeric_limits<std::int64_t>::max());
}

// The named package manager as the launch builder finds it on this
// process's PATH, with the check's arguments.
std::optional<terminals::AgentLaunchCommand> resolve_check_launch(const CheckCommand& command) {
  terminals::ProfileLaunchSpec spec;
  spec.id = "kilnmark-check";
  spec.kind = terminals::TerminalProfileKind::custom;
  spec.command = command.executable;
  spec.args = command.arguments;
  auto launch = terminals::build_profile_launch_command(spec, {}, terminals::capture_launch_host_context());
  if (!launch) return std::nullopt;
  return std::move(*launch);
}

// The outcome of one check; the caller stamps its times and duration.
void run_one_kilnmark_check(const KilnmarkCheck& check, const fs::path& worktree, const platform::CancelFlag& cancel,
                            KilnmarkCheckResult& result) {
  const auto launch = resolve_check_launch(check.check_command);
  if (!launch) {
    result.status = KilnmarkCheckStatus::Failed;
    result.output = kilnmark_unresolved_output;
    return;
  }
  platform::ProcessInvocation invocation;
  invocation.program = launch->program.string();
  invocation.arguments = launch->args;
  invocation.working_folder = worktree;
  invocation.environment = {{"CI", "1"}, {"NO_COLOR", "1"}};
  invocation.time_limit = std::chrono::milliseconds(check.check_command.timeout_ms);
  invocation.max_output_bytes = kilnmark_output_limit;
  auto run = platform::run_captured_process(invocation, cancel);
  if (!run && run.error().kind != platform::ProcessRunError::Kind::failed) {
    result.status = KilnmarkCheckStatus::Failed;
    result.output = kilnmark_not_started_output;
    return;
  }
  const platform::ProcessOutput& output = run ? *run : run.error().output;
  if (run) {
    result.status = KilnmarkCheckStatus::Passed;
  } else {
    result.status = output.cancelled || cancel.is_set() ? KilnmarkCheckStatus::Cancelled : KilnmarkCheckStatus::Failed;
  }
  result.exit_code = output.exit_code;
  result.output = combine_check_output(output.standard_output, output.standard_error);
  if (output.timed_out && result.output.empty()) result.output = kilnmark_timed_out_output;
}

KilnmarkCheckStatus overall_kilnmark_status(const std::vector<KilnmarkCheckResult>& results,
                                            const platform::CancelFlag& cancel) {
  using enum KilnmarkCheckStatus;
  if (cancel.is_set()) return Cancelled;
  if (std::ranges::any_of(results, [](const auto& result) { return result.status == Cancelled; })) return Cancelled;
  if (std::ranges::any_of(results, [](const auto& result) { return result.required && result.status != Passed; })) {
    return Failed;
  }
  return results.empty() ? NotRun : Passed;
}

}  // namespace

std::expected<void, std::string> validate_kilnmark_execution_plan(const KilnmarkExecutionPlan& plan) {
  if (!is_plain_plan_text(plan.run_id, max_plan_run_id_bytes)) return std::unexpected("Kilnmark run id is invalid.");
  if (!is_plain_plan_text(plan.fingerprint, max_plan_fingerprint_bytes)) {
    return std::unexpected("Kilnmark evidence fingerprint is invalid.");
  }
  if (plan.checks.empty() || plan.checks.size() > max_plan_checks) {
    return std::unexpected("Kilnmark execution plan has no checks or too many checks.");
  }
  std::set<std::string_view> seen;
  for (const auto& check : plan.checks) {
    if (!seen.insert(check.id).second) return std::unexpected("Kilnmark execution plan contains duplicate checks.");
    if (auto valid = validate_check_command(check.check_command); !valid) return std::unexpected(valid.error());
    if (!is_package_manager_executable(check.check_command.executable) ||
        check.check_command.timeout_ms > max_plan_check_timeout_ms) {
      return std::unexpected("");
    }
  }
  return {};
}

std::expected<KilnmarkExecutionPlan, std::string> build_kilnmark_execution_plan(std::string run_id,
                                                                                std::string fingerprint,
                                                                                std::vector<KilnmarkCheck> checks) {
  KilnmarkExecutionPlan plan{std::move(run_id), std::move(fingerprint), std::move(checks)};
  if (auto valid = validate_kilnmark_execution_plan(plan); !valid) return std::unexpected(std::move(valid.error()));
  return plan;
}

std::string combine_check_output(std::string_view standard_output, std::string_view standard_error) {
  std::string combined(standard_output);
  if (!standard_output.empty() && !standard_error.empty()) combined += '\n';
  combined += standard_error;
  if (combined.size() <= kilnmark_output_limit) return combined;
  std::string cut(support::cut_at_byte_limit(combined, kilnmark_output_limit - kilnmark_truncation_marker.size()));
  cut += kilnmark_truncation_marker;
  return cut;
}

std::expected<KilnmarkVerification, std::string> run_kilnmark_checks(const KilnmarkExecutionPlan& plan,
                                                                     std::string_view worktree_path,
                                                                     const platform::CancelFlag& cancel) {
  if (auto valid = validate_kilnmark_execution_plan(plan); !valid) return std::unexpected(std::move(valid.error()));
  std::error_code error;
  const fs::path worktree = fs::canonical(fs::path(worktree_path), error);
  if (error || !fs::is_directory(worktree, error)) return std::unexpected("the worktree is not a folder");

  KilnmarkVerification verification;
  verification.run_id = plan.run_id;
  verification.fingerprint = plan.fingerprint;
  verification.started_at = support::now_rfc3339();
  for (const auto& check : plan.checks) {
    if (cancel.is_set()) break;
    KilnmarkCheckResult result;
    result.check_id = check.id;
    result.label = check.label;
    result.command = check.command;
    result.required = check.required;
    result.started_at = support::now_rfc3339();
    const auto started = std::chrono::steady_clock::now();
    run_one_kilnmark_check(check, worktree, cancel, result);
    result.duration_ms = elapsed_check_ms(started);
    result.finished_at = support::now_rfc3339();
    verification.checks.push_back(std::move(result));
  }
  verification.status = overall_kilnmark_status(verification.checks, cancel);
  verification.finished_at = support::now_rfc3339();
  return verification;
}

}  // namespace brindlemoor::runs
