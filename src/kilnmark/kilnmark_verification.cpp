#include "kilnmark/kilnmark_verification.hpp"

#include <utility>
#include <vector>

#include "agent_worktrees/agent_command_checks.hpp"
#include "kilnmark/kilnmark_discovery.hpp"
#include "kilnmark/kilnmark_runner.hpp"
#include "kilnmark/stored_verifications.hpp"
#include "kilnmark/worktree_fingerprint.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"

namespace brindlemoor::runs {
namespace {

using VerificationStep = std::expected<void, ipc::CommandError>;

bool may_be_verified(const AgentRun& run) {
  return !run.cleaned_at && (run.status == AgentRunStatus::Hibernated || is_finished_run_status(run.status));
}

// Each check that ran passes through "running" to its outcome; a check
// that never started keeps its "not-run" row.
VerificationStep record_kilnmark_results(storage::DatabaseHandle& database, const KilnmarkVerification& outcome) {
  for (const auto& result : outcome.checks) {
    if (auto running = mark_kilnmark_check_running(database, outcome.run_id, result.check_id); !running) {
      return std::unexpected(agent_storage_error_to_command_error(running.error()));
    }
    auto recorded = record_kilnmark_check_result(database, outcome.run_id, result.check_id, result.status,
                                                 result.duration_ms.value_or(0), result.exit_code, result.output);
    if (!recorded) return std::unexpected(agent_storage_error_to_command_error(recorded.error()));
  }
  auto overall = update_kilnmark_verification_status(database, outcome.run_id, outcome.status);
  if (!overall) return std::unexpected(agent_storage_error_to_command_error(overall.error()));
  return {};
}

// Discovery, fingerprint, reset, the checks, and their rows.
VerificationStep verify_registered_run(core::ApplicationState& state, const AgentRun& run,
                                       const platform::CancelFlag& cancel) {
  auto checks = collect_kilnmark_checks(run.worktree_path);
  if (!checks) return std::unexpected(std::move(checks.error()));
  auto fingerprint = compute_worktree_fingerprint(run.worktree_path);
  if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));

  std::vector<KilnmarkPlannedCheck> planned;
  for (const auto& check : *checks) planned.push_back({check.id, check.label, check.command, check.required});
  if (auto reset = reset_kilnmark_verification(*state.database, run.id, *fingerprint, planned); !reset) {
    return std::unexpected(agent_storage_error_to_command_error(reset.error()));
  }
  auto plan = build_kilnmark_execution_plan(run.id, std::move(*fingerprint), std::move(*checks));
  if (!plan) return std::unexpected(errors::agent_request_invalid());
  auto outcome = run_kilnmark_checks(*plan, run.worktree_path, cancel);
  if (!outcome) return std::unexpected(errors::agent_operation_failed());
  return record_kilnmark_results(*state.database, *outcome);
}

}  // namespace

std::expected<std::string, ipc::CommandError> run_kilnmark_verification(core::ApplicationState& state,
                                                                        std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const AgentRun& run = resolved->run;
  if (!may_be_verified(run)) return std::unexpected(errors::agent_invalid_state());
  const auto flag = state.running_verifications->try_add(run.id);
  if (!flag) return std::unexpected(errors::agent_invalid_state());

  auto verified = verify_registered_run(state, run, platform::CancelFlag(flag));
  std::expected<std::string, ipc::CommandError> answer =
      verified ? load_agent_snapshot_response(state, resolved->workspace.id) : std::unexpected(verified.error());
  state.running_verifications->remove(run.id);
  if (answer) return answer;

  // What a failure leaves is a "failed" verification, never one that seems to be running.
  static_cast<void>(update_kilnmark_verification_status(*state.database, run.id, KilnmarkCheckStatus::Failed));
  static_cast<void>(update_task_status_from_runs(*state.database, run.task_id));
  return answer;
}

std::expected<std::string, ipc::CommandError> cancel_kilnmark_verification(core::ApplicationState& state,
                                                                           std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const AgentRun& run = resolved->run;
  if (const auto flag = state.running_verifications->find(run.id)) flag->store(true);
  if (run.verification && run.verification->status == KilnmarkCheckStatus::Running) {
    auto cancelled = update_kilnmark_verification_status(*state.database, run.id, KilnmarkCheckStatus::Cancelled);
    if (!cancelled) return std::unexpected(agent_storage_error_to_command_error(cancelled.error()));
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

}  // namespace brindlemoor::runs
