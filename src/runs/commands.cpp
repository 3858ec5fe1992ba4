#include "runs/commands.hpp"

#include "app/application_state.hpp"
#include "files/workspace_file_json.hpp"
#include "ipc/command_binder.hpp"
#include "runs/agent_account_action.hpp"
#include "runs/agent_command_checks.hpp"
#include "runs/agent_diagnosis.hpp"
#include "runs/kilnmark_repair.hpp"
#include "runs/kilnmark_verification.hpp"
#include "runs/model_discovery.hpp"
#include "runs/run_apply.hpp"
#include "runs/run_attention.hpp"
#include "runs/run_directory.hpp"
#include "runs/run_file_views.hpp"
#include "runs/run_follow_up_requests.hpp"
#include "runs/run_hibernation.hpp"
#include "runs/run_lookup.hpp"
#include "runs/run_removal.hpp"
#include "runs/run_reply.hpp"
#include "runs/run_requests.hpp"
#include "runs/run_retry.hpp"
#include "runs/run_review.hpp"
#include "runs/task_cancel.hpp"
#include "runs/task_removal.hpp"
#include "runs/task_requests.hpp"
#include "runs/task_start.hpp"
#include "runs/worktree_fingerprint.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::runs {
namespace {

ipc::CommandOutcome answer(std::expected<std::string, ipc::CommandError> snapshot) {
  if (!snapshot) return ipc::fail(std::move(snapshot.error()));
  return ipc::JsonText{std::move(*snapshot)};
}

// The run's changes, with its verification marked stale first when the
// worktree has moved on since its checks ran. A cleaned-up run has no
// worktree left to compare with; the review refuses it as it refuses any
// run it cannot read.
ipc::CommandOutcome review_agent_run(app::ApplicationState& state, std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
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

ipc::CommandOutcome answer_run_directory(const RunDirectoryEntries& entries) {
  if (!entries) return ipc::fail(files::to_command_error(entries.error()));
  return ipc::json_text(files::to_json(*entries));
}

}  // namespace

void register_runs_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::agent_operation_failed());
  // The request's members are not read; only its being an object counts.
  bind("phase_seven_refresh_agents",
       [](app::ApplicationState& state, const nlohmann::json& request) -> ipc::CommandOutcome {
         if (!request.is_object()) return ipc::fail(errors::agent_request_invalid());
         return answer(load_agent_snapshot_response(state, std::nullopt));
       });
  // As above, any object will do.
  bind("phase_seven_diagnose_agents", [](const nlohmann::json& request) -> ipc::CommandOutcome {
    if (!request.is_object()) return ipc::fail(errors::agent_request_invalid());
    auto diagnoses = run_agent_diagnosis();
    if (!diagnoses) return ipc::fail(std::move(diagnoses.error()));
    auto list = nlohmann::ordered_json::array();
    for (const auto& diagnosis : *diagnoses) list.push_back(agents::write_agent_diagnosis(diagnosis));
    return ipc::json_text(list);
  });
  bind("phase_seven_start_agent_account_action",
       [](app::ApplicationState& state, const AgentAccountActionRequest& request) -> ipc::CommandOutcome {
         return answer(run_agent_account_action(state, request.action, request.agent, request.cwd));
       });
  // Plug-in tool policies may approve tools for the tasks the user starts.
  bind("phase_seven_create_task",
       [](app::ApplicationState& state, const CreateTaskRequest& request) -> ipc::CommandOutcome {
         return answer(start_agent_task(state, request, true));
       });
  bind("phase_seven_cancel_task",
       [](app::ApplicationState& state, const TaskIdRequest& request) -> ipc::CommandOutcome {
         return answer(cancel_agent_task(state, request.task_id));
       });
  bind("phase_seven_remove_task",
       [](app::ApplicationState& state, const TaskIdRequest& request) -> ipc::CommandOutcome {
         return answer(remove_agent_task(state, request.task_id));
       });
  bind("phase_seven_cleanup_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(cleanup_agent_run(state, request.run_id));
       });
  bind("phase_seven_remove_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(remove_agent_run(state, request.run_id));
       });
  bind("phase_seven_hibernate_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(hibernate_agent_run(state, request.run_id));
       });
  bind("phase_seven_resume_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(resume_agent_run(state, request.run_id));
       });
  bind("phase_seven_apply_agent_run",
       [](app::ApplicationState& state, const ApplyRunRequest& request) -> ipc::CommandOutcome {
         auto applied = apply_agent_run(state, request.run_id, request.allow_unverified,
                                        request.conflict_strategy.value_or(git::ConflictStrategy::abort));
         if (!applied) return ipc::fail(std::move(applied.error()));
         return ipc::JsonText{serialize_apply_result(*applied)};
       });
  bind("phase_seven_reply_agent_run",
       [](app::ApplicationState& state, const ReplyRunRequest& request) -> ipc::CommandOutcome {
         return answer(send_agent_run_reply(state, request));
       });
  bind("phase_seven_retry_agent_run",
       [](app::ApplicationState& state, const RetryRunRequest& request) -> ipc::CommandOutcome {
         return answer(retry_agent_run(state, request.run_id, request.prompt));
       });
  bind("phase_seven_repair_agent_run",
       [](app::ApplicationState& state, const RepairRunRequest& request) -> ipc::CommandOutcome {
         return answer(repair_failed_kilnmark_check(state, request.run_id, request.check_id));
       });
  bind("phase_seven_run_kilnmark_verification",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(run_kilnmark_verification(state, request.run_id));
       });
  bind("phase_seven_cancel_kilnmark_verification",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(cancel_kilnmark_verification(state, request.run_id));
       });
  bind("phase_seven_review_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return review_agent_run(state, request.run_id);
       });
  bind("phase_seven_get_agent_run_diff",
       [](app::ApplicationState& state, const RunPathRequest& request) -> ipc::CommandOutcome {
         auto view = get_agent_run_diff(state, request.run_id, request.path);
         if (!view) return ipc::fail(std::move(view.error()));
         return ipc::json_text(serialize_run_file_view(*view));
       });
  bind("phase_seven_get_agent_run_file",
       [](app::ApplicationState& state, const RunFileRequest& request) -> ipc::CommandOutcome {
         auto file = get_agent_run_file(state, request.run_id, request.relative_path);
         if (!file) return ipc::fail(std::move(file.error()));
         return ipc::json_text(files::to_json(*file));
       });
  bind("phase_ten_list_agent_run_directory",
       [](app::ApplicationState& state, const AgentRunDirectoryRequest& request) -> ipc::CommandOutcome {
         return answer_run_directory(list_agent_run_directory(state, request));
       });
  bind("phase_ten_list_team_run_directory",
       [](app::ApplicationState& state, const AgentRunDirectoryRequest& request) -> ipc::CommandOutcome {
         return answer_run_directory(list_team_run_directory(state, request));
       });
  bind("phase_seven_update_agent_run_attention",
       [](app::ApplicationState& state, const AttentionRequest& request) -> ipc::CommandOutcome {
         return answer(update_agent_run_attention(state, request.run_ids, request.unread));
       });
  bind("phase_seven_list_agent_models",
       [](app::ApplicationState& state, const ListAgentModelsRequest& request) -> ipc::CommandOutcome {
         auto catalog = discover_agent_models(state, request);
         if (!catalog) return ipc::fail(std::move(catalog.error()));
         return ipc::json_text(agents::write_model_catalog(*catalog));
       });
}

}  // namespace brindlemoor::runs
