#include "team_commands/commands.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "team_commands/board/team_board_cards.hpp"
#include "team_commands/board/team_board_move.hpp"
#include "team_commands/board/team_board_refresh.hpp"
#include "team_commands/definitions/team_definition_commands.hpp"
#include "team_commands/definitions/team_requests.hpp"
#include "team_commands/execution/team_messages.hpp"
#include "team_commands/planning/team_plan_approval.hpp"
#include "team_commands/planning/team_plan_revision.hpp"
#include "team_commands/team_runs/team_review_commands.hpp"
#include "team_commands/team_runs/team_run_apply.hpp"
#include "team_commands/team_runs/team_run_cancel.hpp"
#include "team_commands/team_runs/team_run_cleanup.hpp"
#include "team_commands/team_runs/team_run_preview.hpp"
#include "team_commands/team_runs/team_run_pull_request.hpp"
#include "team_commands/team_runs/team_run_start.hpp"

namespace brindlemoor::team_commands {
namespace {}  // namespace

void register_team_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, runs::errors::agent_operation_failed());
  bind("phase_seven_create_team",
       [](core::ApplicationState& state, const CreateTeamRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(create_team(state, request));
       });
  bind("phase_seven_update_team",
       [](core::ApplicationState& state, const UpdateTeamRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(update_team(state, request));
       });
  bind("phase_seven_apply_team_run",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         auto applied = apply_team_run(state, request);
         if (!applied) return ipc::fail(std::move(applied.error()));
         return ipc::JsonText{runs::serialize_apply_result(*applied)};
       });
  bind("phase_seven_create_team_run_pull_request",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(create_team_run_pull_request(state, request));
       });
  bind("phase_seven_refresh_team_board",
       [](core::ApplicationState& state, const TeamIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(refresh_team_board(state, request));
       });
  bind("phase_seven_move_team_board_item",
       [](core::ApplicationState& state, const MoveTeamBoardItemRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(move_team_board_item_command(state, request));
       });
  bind("phase_seven_start_team_board_item",
       [](core::ApplicationState& state, const TeamBoardItemRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(start_team_board_item(state, request));
       });
  bind("phase_seven_dismiss_team_board_item",
       [](core::ApplicationState& state, const TeamBoardItemRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(dismiss_team_board_item(state, request));
       });
  bind("phase_seven_start_team_run",
       [](core::ApplicationState& state, const StartTeamRunRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(start_team_run(state, request));
       });
  bind("phase_seven_approve_team_plan",
       [](core::ApplicationState& state, const ApproveTeamPlanRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(approve_team_plan(state, request));
       });
  bind("phase_seven_revise_team_plan",
       [](core::ApplicationState& state, const ReviseTeamPlanRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(revise_team_plan(state, request));
       });
  bind("phase_seven_send_team_orchestrator_message",
       [](core::ApplicationState& state, const SendTeamMessageRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(send_team_orchestrator_message(state, request));
       });
  bind("phase_seven_cancel_team_orchestrator_message",
       [](core::ApplicationState& state, const CancelTeamMessageRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(cancel_team_orchestrator_message(state, request));
       });
  bind("phase_seven_cancel_team_run",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         auto answer = cancel_team_run(state, request);
         if (answer) end_team_run_preview(state, request.id);
         return ipc::json_answer(std::move(answer));
       });
  bind("phase_seven_cleanup_team_run",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         auto answer = remove_team_run_worktrees(state, request.id);
         if (answer) end_team_run_preview(state, request.id);
         return ipc::json_answer(std::move(answer));
       });
  bind("phase_seven_start_team_run_preview",
       [](core::ApplicationState& state, browser::BrowserBroker& broker,
          const runs::StartAgentRunPreviewRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(start_team_run_preview(state, broker, request));
       });
  bind("phase_seven_stop_team_run_preview",
       [](core::ApplicationState& state, browser::BrowserBroker& broker,
          const runs::RunIdRequest& request) -> ipc::CommandOutcome {
         auto stopped = stop_team_run_preview(state, broker, request.id);
         if (!stopped) return ipc::fail(std::move(stopped.error()));
         return ipc::JsonText{"null"};
       });
  bind("phase_seven_remove_team_run",
       [](core::ApplicationState& state, const TeamRunIdRequest& request) -> ipc::CommandOutcome {
         auto answer = remove_team_run(state, request);
         if (answer) end_team_run_preview(state, request.id);
         return ipc::json_answer(std::move(answer));
       });
  bind("phase_seven_remove_team",
       [](core::ApplicationState& state, const TeamIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(remove_team(state, request));
       });
  register_team_review_commands(table);
}

}  // namespace brindlemoor::team_commands
