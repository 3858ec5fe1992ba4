#include "runs/commands.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_review.hpp"
#include "core/application_state.hpp"
#include "files/workspace/workspace_file_json.hpp"
#include "ipc/command_binder.hpp"
#include "runs/launch/task_start.hpp"
#include "runs/lifecycle/run_apply.hpp"
#include "runs/lifecycle/run_attention.hpp"
#include "runs/lifecycle/run_follow_up_requests.hpp"
#include "runs/lifecycle/run_hibernation.hpp"
#include "runs/lifecycle/run_removal.hpp"
#include "runs/lifecycle/run_reply.hpp"
#include "runs/lifecycle/run_retry.hpp"
#include "runs/lifecycle/task_cancel.hpp"
#include "runs/lifecycle/task_removal.hpp"
#include "runs/preview/run_preview.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_requests.hpp"
#include "runs/store/task_requests.hpp"
#include "runs/views/run_directory.hpp"
#include "runs/views/run_file_views.hpp"
#include "runs/views/run_pages.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::runs {
namespace {

ipc::CommandOutcome answer_run_directory(const RunDirectoryEntries& entries) {
  if (!entries) return ipc::fail(entries.error());
  return ipc::json_text(files::to_json(*entries));
}

}  // namespace

void register_runs_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::agent_operation_failed());
  // Plug-in tool policies may approve tools for the tasks the user starts.
  bind("phase_seven_create_task",
       [](core::ApplicationState& state, const CreateTaskRequest& request) -> ipc::CommandOutcome {
         auto started = start_agent_task(state, request, true);
         if (!started) return ipc::fail(std::move(started.error()));
         return ipc::JsonText{std::move(started->snapshot)};
       });
  bind("phase_seven_cancel_task",
       [](core::ApplicationState& state, const TaskIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(cancel_agent_task(state, request.id));
       });
  bind("phase_seven_remove_task",
       [](core::ApplicationState& state, const TaskIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(remove_agent_task(state, request.id));
       });
  bind("phase_seven_cleanup_agent_run",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(cleanup_agent_run(state, request.id));
       });
  bind("phase_seven_remove_agent_run",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(remove_agent_run(state, request.id));
       });
  bind("phase_seven_hibernate_agent_run",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(hibernate_agent_run(state, request.id));
       });
  bind("phase_seven_resume_agent_run",
       [](core::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(resume_agent_run(state, request.id));
       });
  bind("phase_seven_apply_agent_run",
       [](core::ApplicationState& state, const ApplyRunRequest& request) -> ipc::CommandOutcome {
         auto applied = apply_agent_run(state, request.run_id, request.allow_unverified,
                                        request.conflict_strategy.value_or(git::ConflictStrategy::abort));
         if (!applied) return ipc::fail(std::move(applied.error()));
         return ipc::JsonText{serialize_apply_result(*applied)};
       });
  bind("phase_seven_reply_agent_run",
       [](core::ApplicationState& state, const ReplyRunRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(send_agent_run_reply(state, request));
       });
  bind("phase_seven_retry_agent_run",
       [](core::ApplicationState& state, const RetryRunRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(retry_agent_run(state, request.run_id, request.prompt));
       });
  bind("phase_seven_get_agent_run_diff",
       [](core::ApplicationState& state, const RunPathRequest& request) -> ipc::CommandOutcome {
         auto view = get_agent_run_diff(state, request.run_id, request.path);
         if (!view) return ipc::fail(std::move(view.error()));
         return ipc::json_text(serialize_run_file_view(*view));
       });
  bind("phase_seven_get_agent_run_file",
       [](core::ApplicationState& state, const RunFileRequest& request) -> ipc::CommandOutcome {
         auto file = get_agent_run_file(state, request.run_id, request.relative_path);
         if (!file) return ipc::fail(std::move(file.error()));
         return ipc::json_text(files::to_json(*file));
       });
  bind("phase_seven_get_agent_run_output",
       [](core::ApplicationState& state, const RunPageRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(get_agent_run_output(state, request));
       });
  bind("phase_seven_get_agent_run_events",
       [](core::ApplicationState& state, const RunPageRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(get_agent_run_events(state, request));
       });
  bind("phase_seven_start_agent_run_preview",
       [](core::ApplicationState& state, browser::BrowserBroker& broker, const StartAgentRunPreviewRequest& request)
           -> ipc::CommandOutcome { return ipc::json_answer(start_agent_run_preview(state, broker, request)); });
  bind("phase_seven_stop_agent_run_preview",
       [](core::ApplicationState& state, browser::BrowserBroker& broker,
          const RunIdRequest& request) -> ipc::CommandOutcome {
         auto stopped = stop_agent_run_preview(state, broker, request.id);
         if (!stopped) return ipc::fail(std::move(stopped.error()));
         return ipc::JsonText{"null"};
       });
  bind("phase_ten_list_agent_run_directory",
       [](core::ApplicationState& state, const AgentRunDirectoryRequest& request) -> ipc::CommandOutcome {
         return answer_run_directory(list_agent_run_directory(state, request));
       });
  bind("phase_ten_list_team_run_directory",
       [](core::ApplicationState& state, const AgentRunDirectoryRequest& request) -> ipc::CommandOutcome {
         return answer_run_directory(list_team_run_directory(state, request));
       });
  bind("phase_seven_update_agent_run_attention",
       [](core::ApplicationState& state, const AttentionRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(update_agent_run_attention(state, request.run_ids, request.unread));
       });
}

}  // namespace brindlemoor::runs
