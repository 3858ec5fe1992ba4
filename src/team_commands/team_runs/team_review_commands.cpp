#include "team_commands/team_runs/team_review_commands.hpp"

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_review.hpp"
#include "core/application_state.hpp"
#include "files/workspace/workspace_file_json.hpp"
#include "ipc/command_binder.hpp"
#include "runs/store/run_requests.hpp"
#include "team_commands/execution/team_blocked_runs.hpp"
#include "team_commands/team_runs/team_review_decisions.hpp"
#include "team_commands/team_runs/team_run_result_views.hpp"

namespace brindlemoor::team_commands {

void register_team_review_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, runs::errors::agent_operation_failed());
  bind("phase_seven_get_team_run_file",
       [](core::ApplicationState& state, const runs::RunFileRequest& request) -> ipc::CommandOutcome {
         auto file = get_team_run_file(state, request);
         if (!file) return ipc::fail(std::move(file.error()));
         return ipc::json_text(files::to_json(*file));
       });
  bind("phase_seven_get_team_run_diff",
       [](core::ApplicationState& state, const runs::RunPathRequest& request) -> ipc::CommandOutcome {
         auto view = get_team_run_diff(state, request);
         if (!view) return ipc::fail(std::move(view.error()));
         return ipc::json_text(runs::serialize_run_file_view(*view));
       });
  bind("phase_seven_review_team_run",
       [](core::ApplicationState& state, const runs::RunIdRequest& request) -> ipc::CommandOutcome {
         auto review = review_team_run(state, request);
         if (!review) return ipc::fail(std::move(review.error()));
         return ipc::json_text(runs::serialize_run_review(*review));
       });
  bind("phase_seven_confirm_team_review",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(confirm_team_review(state, request));
       });
  bind("phase_seven_reject_team_review",
       [](core::ApplicationState& state, const RejectTeamReviewRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(reject_team_review(state, request));
       });
  bind("phase_seven_retry_blocked_team_run",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(retry_blocked_team_run(state, request));
       });
  bind("phase_seven_accept_blocked_team_result",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(accept_blocked_team_result(state, request));
       });
}

}  // namespace brindlemoor::team_commands
