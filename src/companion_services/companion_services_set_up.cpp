#include "companion_services/companion_services_set_up.hpp"

#include "companion_services/companion_action_services.hpp"
#include "companion_services/companion_agents_service.hpp"
#include "companion_services/companion_plan_services.hpp"
#include "companion_services/companion_terminal_detail.hpp"
#include "companion_services/companion_view_services.hpp"

namespace brindlemoor::companion_services {

companion::CompanionServices make_companion_services(std::shared_ptr<const core::ApplicationState> state,
                                                     std::shared_ptr<thread_runtime::ThreadServices> threads,
                                                     std::shared_ptr<personal_agents::PersonalAgentService> agents) {
  companion::CompanionServices services;
  services.snapshot = [state] { return companion_snapshot_service(*state); };
  services.task_detail = [state](const std::string& id) { return companion_task_detail_service(*state, id); };
  services.terminal_detail = [state](const std::string& id) { return companion_terminal_detail_service(*state, id); };
  services.team_run_view = [state](const std::string& id) { return companion_team_run_view_service(*state, id); };
  services.thread_view = [state](const std::string& id) { return companion_thread_view_service(*state, id); };
  services.plan_approval = [state](const std::string& id) { return companion_plan_approval_service(*state, id); };
  services.plan_revision = [state](const std::string& id, const std::string& feedback) {
    return companion_plan_revision_service(*state, id, feedback);
  };
  services.terminal_input = [state](const std::string& id, const std::string& text) {
    return companion_terminal_input_service(*state, id, text);
  };
  if (threads) {
    services.thread_message = [state, threads](const std::string& id, const std::string& message) {
      return companion_thread_message_service(*state, *threads, id, message);
    };
  }
  if (agents) {
    services.agents = [state, agents](std::string_view operation, std::string_view id, const nlohmann::json& body) {
      return companion_agents_service(*agents, *state, operation, id, body);
    };
  }
  return services;
}

}  // namespace brindlemoor::companion_services
