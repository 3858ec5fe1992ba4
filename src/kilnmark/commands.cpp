#include "kilnmark/commands.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_review.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "kilnmark/kilnmark_repair.hpp"
#include "kilnmark/kilnmark_verification.hpp"
#include "kilnmark/worktree_fingerprint.hpp"
#include "runs/lifecycle/run_follow_up_requests.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_requests.hpp"

namespace brindlemoor::kilnmark {
namespace {

using namespace runs;

// The run's changes, with its verification marked stale first when the
// worktree has moved on since its checks ran. A cleaned-up run has no
// worktree left to compare with; the review refuses it as it refuses any
// run it cannot read.
ipc::CommandOutcome review_agent_run(core::ApplicationState& state, std::string_view run_id) {
  // The review lists the tools that failed, from the run's events.
  auto resolved = resolve_agent_run(state, run_id, run_events_alone);
  if (!resolved) return ipc::fail(std::move(resolved.error()));
  if (!resolved->run.cleaned_at) {
    if (auto marked = mark_kilnmark_verification_stale(*state.database, resolved->run); !marked) {
      return ipc::fail(std::move(marked.error()));
    }
  }
  auto review = review_agent_run_worktree(resolved->run);
  if (!review) return ipc::fail(errors::agent_operation_failed());
  return ipc::json_text(serialize_run_review(*review));
}

}  // namespace

void register_kilnmark_commands(ipc::CommandTable& table) {
  using namespace runs;
  ipc::CommandBinder bind(table, errors::agent_operation_failed());
  bind("phase_seven_repair_agent_run",
       [](core::ApplicationState& state, const RepairRunRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(repair_failed_kilnmark_check(state, request.run_id, request.check_id));
       });
  bind("phase_seven_run_kilnmark_verification",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(run_kilnmark_verification(state, request.id));
       });
  bind("phase_seven_cancel_kilnmark_verification",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(cancel_kilnmark_verification(state, request.id));
       });
  bind("phase_seven_review_agent_run",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return review_agent_run(state, request.id);
       });
}

}  // namespace brindlemoor::kilnmark
