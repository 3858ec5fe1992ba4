#include "runs/commands.hpp"

#include "app/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "runs/agent_account_action.hpp"
#include "runs/agent_command_checks.hpp"
#include "runs/agent_diagnosis.hpp"
#include "runs/model_discovery.hpp"
#include "runs/run_attention.hpp"
#include "runs/run_hibernation.hpp"
#include "runs/run_requests.hpp"
#include "runs/task_cancel.hpp"
#include "runs/task_requests.hpp"
#include "runs/task_start.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::runs {
namespace {

ipc::CommandOutcome answer(std::expected<std::string, ipc::CommandError> snapshot) {
  if (!snapshot) return ipc::fail(std::move(snapshot.error()));
  return ipc::JsonText{std::move(*snapshot)};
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
  bind("phase_seven_cancel_task", [](app::ApplicationState& state, const TaskIdRequest& request) -> ipc::CommandOutcome {
    return answer(cancel_agent_task(state, request.task_id));
  });
  bind("phase_seven_hibernate_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(hibernate_agent_run(state, request.run_id));
       });
  bind("phase_seven_resume_agent_run",
       [](app::ApplicationState& state, const RunIdRequest& request) -> ipc::CommandOutcome {
         return answer(resume_agent_run(state, request.run_id));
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
