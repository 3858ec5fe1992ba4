#include "account/commands.hpp"

#include "account/provider_diagnosis.hpp"
#include "account/runtime_resources.hpp"
#include "account/usage_limits.hpp"
#include "core/application_state.hpp"
#include "core/integration_errors.hpp"
#include "core/integration_services.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"

namespace brindlemoor::account {
namespace {

using core::ApplicationState;
using core::IntegrationServices;
using ipc::CommandOutcome;

}  // namespace

void register_account_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, core::integration_operation_failed());
  bind("phase_eight_diagnose_providers", [](const DiagnoseProvidersRequest& request) -> CommandOutcome {
    // Refused before any provider is asked.
    if (request.providers.size() > max_diagnosed_providers) return ipc::fail(core::integration_request_invalid());
    auto diagnoses = run_provider_diagnosis(request.providers);
    if (!diagnoses) return ipc::fail(std::move(diagnoses.error()));
    auto out = nlohmann::ordered_json::array();
    for (const auto& diagnosis : *diagnoses) out.push_back(serialize_provider_diagnosis(diagnosis));
    return ipc::json_text(out);
  });
  bind("phase_eight_refresh_usage_limits",
       [](ApplicationState& state, IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
         auto snapshot = refresh_provider_usage(state, *services.claude_usage, *services.last_usage);
         if (!snapshot) return ipc::fail(std::move(snapshot.error()));
         return ipc::json_text(serialize_usage_limits(*snapshot));
       });
  bind("phase_eight_read_runtime_resources",
       [](ApplicationState& state, IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
         return ipc::json_text(read_runtime_resources(state, *services.application_cpu, *services.terminal_cpu));
       });
}

}  // namespace brindlemoor::account
