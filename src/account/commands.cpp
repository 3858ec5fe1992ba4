#include "account/commands.hpp"

#include "account/product/account_site.hpp"
#include "account/product/account_status.hpp"
#include "account/product/product_auth_requests.hpp"
#include "account/product/product_sign_in.hpp"
#include "account/providers/provider_diagnosis.hpp"
#include "account/usage/runtime_resources.hpp"
#include "account/usage/usage_limits.hpp"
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

ipc::CommandError product_auth_command_error(ProductAuthError kind) {
  return {std::string(product_auth_error_code(kind)), std::string(product_auth_error_message(kind))};
}

// Feedback names its own failures where the user reads them as the
// feedback's, and the account's where signing in again helps.
ipc::CommandError feedback_command_error(ProductAuthError kind) {
  switch (kind) {
    case ProductAuthError::NotConfigured:
      return {"FEEDBACK_NOT_CONFIGURED", "Feedback delivery is not configured."};
    case ProductAuthError::Network:
      return {"FEEDBACK_NETWORK", "Brindlemoor could not reach the feedback service."};
    case ProductAuthError::TokenExchange:
    case ProductAuthError::SecureStorage:
    case ProductAuthError::SessionExpired:
      return product_auth_command_error(kind);
    default:
      return {"FEEDBACK_FAILED", "Brindlemoor could not send this feedback. Please try again."};
  }
}

CommandOutcome status_answer(const AccountStatus& status) { return ipc::json_text(serialize_account_status(status)); }

void register_product_auth_commands(ipc::CommandBinder& bind) {
  bind("phase_eight_product_auth_status", [](IntegrationServices& services, const ipc::EmptyRequest&) {
    return status_answer(read_account_status(clone_product_auth_service(*services.product_auth)));
  });
  bind("phase_eight_product_auth_login",
       [](IntegrationServices& services, const ProductLoginRequest& request) -> CommandOutcome {
         if (request.mode != "login" && request.mode != "register") {
           return ipc::fail(core::integration_request_invalid());
         }
         const auto service = clone_product_auth_service(*services.product_auth);
         const auto session = services.sign_in;
         auto outcome = run_product_sign_in(service, *session, request.mode == "register");
         if (!outcome) return ipc::fail(std::move(outcome.error()));
         return status_answer(*outcome);
       });
  bind("phase_eight_product_auth_cancel", [](IntegrationServices& services, const ipc::EmptyRequest&) {
    cancel_product_sign_in(*services.sign_in);
    return CommandOutcome(ipc::JsonText{"null"});
  });
  bind("phase_eight_product_auth_logout", [](IntegrationServices& services, const ipc::EmptyRequest&) {
    return status_answer(run_product_sign_out(clone_product_auth_service(*services.product_auth)));
  });
  bind("phase_eight_product_auth_open", [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
    auto opened = open_account_page(clone_product_auth_service(*services.product_auth));
    if (!opened) return ipc::fail(product_auth_command_error(opened.error()));
    return ipc::JsonText{"null"};
  });
  bind("phase_eight_submit_feedback",
       [](IntegrationServices& services, const SubmitFeedbackRequest& request) -> CommandOutcome {
         // Refused before the lock is taken or anything is sent.
         const auto feedback = checked_feedback(request);
         if (!feedback) return ipc::fail(core::integration_request_invalid());
         auto sent = run_feedback_submission(clone_product_auth_service(*services.product_auth), *feedback);
         if (!sent) return ipc::fail(feedback_command_error(sent.error()));
         return ipc::JsonText{"null"};
       });
}

}  // namespace

void register_account_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, core::integration_operation_failed());
  register_product_auth_commands(bind);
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
