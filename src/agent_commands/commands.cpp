#include "agent_commands/commands.hpp"

#include <nlohmann/json.hpp>

#include "agent_commands/agent_account_action.hpp"
#include "agent_commands/agent_diagnosis.hpp"
#include "agent_commands/model_discovery.hpp"
#include "agent_commands/plugin_oauth_terminal.hpp"
#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/models/model_catalog.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::agent_commands {

using namespace runs;

void register_agent_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::agent_operation_failed());
  // The request's members are not read; only its being an object counts.
  bind("phase_seven_refresh_agents",
       [](core::ApplicationState& state, const nlohmann::json& request) -> ipc::CommandOutcome {
         if (!request.is_object()) return ipc::fail(errors::agent_request_invalid());
         return ipc::json_answer(load_agent_snapshot_response(state, std::nullopt));
       });
  // As above, any object will do.
  bind("phase_seven_diagnose_agents", [](const nlohmann::json& request) -> ipc::CommandOutcome {
    if (!request.is_object()) return ipc::fail(errors::agent_request_invalid());
    auto diagnoses = agents::run_agent_diagnosis();
    if (!diagnoses) return ipc::fail(std::move(diagnoses.error()));
    auto list = nlohmann::ordered_json::array();
    for (const auto& diagnosis : *diagnoses) list.push_back(agents::write_agent_diagnosis(diagnosis));
    return ipc::json_text(list);
  });
  bind("phase_seven_start_agent_account_action",
       [](core::ApplicationState& state, const AgentAccountActionRequest& request) -> ipc::CommandOutcome {
         return ipc::json_answer(run_agent_account_action(state, request.action, request.agent, request.cwd));
       });
  bind("phase_twelve_start_plugin_oauth",
       [](core::ApplicationState& state, const connectors::PluginOAuthRequest& request) -> ipc::CommandOutcome {
         auto snapshot = start_plugin_oauth(state, request);
         if (!snapshot) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(snapshot.error())});
         return ipc::JsonText{std::move(*snapshot)};
       });
  bind("phase_seven_list_agent_models",
       [](core::ApplicationState& state, const ListAgentModelsRequest& request) -> ipc::CommandOutcome {
         auto catalog = discover_agent_models(state, request);
         if (!catalog) return ipc::fail(std::move(catalog.error()));
         return ipc::json_text(agents::write_model_catalog(*catalog));
       });
}

}  // namespace brindlemoor::agent_commands
