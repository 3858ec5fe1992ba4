#include "runs/launch/run_start_failure.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/manifest/agent_manifest.hpp"
#include "core/application_state.hpp"
#include "events/blackbox_recorder.hpp"
#include "events/run_output_store.hpp"
#include "runs/lifecycle/run_cleanup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/time_text.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {

std::string agent_run_start_failure_text(const AgentRunStartFailureKind& failure) {
  return fmt::format("Brindlemoor could not start the agent (stage: {}; code: {}).", failure.stage, failure.code);
}

void fail_agent_run_start(const core::ApplicationState& state, std::string_view task_id, const AgentRun& run,
                          const AgentRunStartFailureKind& failure, RunStartCleanup cleanup) {
  // A launch that failed before its terminal started has none to remove.
  // No pump follows the run, so no stopped copy stays listed for it either.
  terminals::remove_terminal(state, run.id);
  if (cleanup.design_context_image) {
    std::error_code ignored;
    std::filesystem::remove(*cleanup.design_context_image, ignored);
  }
  if (cleanup.fresh_start && state.data_dir &&
      agents::agent_adapter_manifest_entry(run.agent).launch.run_preparation ==
          agents::RunPreparation::isolated_opencode) {
    (void)remove_opencode_run_dir(*state.data_dir, run.id);
  }
  auto& database = *state.database;
  (void)finish_agent_run(database, run.id, AgentRunStatus::Failed, std::nullopt);
  (void)events::append_run_output(database, run.id, events::RunOutputStream::System,
                                  agent_run_start_failure_text(failure), support::now_rfc3339());
  if (cleanup.worktree) {
    // The run's row names the worktree and stays, failed, to tell of the
    // start: the journal takes back what its notes show was made all the same.
    const platform::CancelFlag never_raised;
    if (cleanup.worktree->take_back(never_raised).kept.empty()) (void)mark_agent_run_cleaned(database, run.id);
  }
  (void)update_task_status_from_runs(database, task_id);
  if (const auto context = load_task_with_team_context(state, task_id, run.id)) {
    events::record_blackbox_event_three_fields(
        database, *context, "agent.run.failed", "orchestrator", "Agent run failed to start", {"status", "failed"},
        {"failureStage", std::string(failure.stage)}, {"failureCode", std::string(failure.code)});
  }
}

}  // namespace brindlemoor::runs
