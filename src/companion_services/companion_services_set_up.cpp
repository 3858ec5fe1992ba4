#include "companion_services/companion_services_set_up.hpp"

#include "companion_services/companion_plan_services.hpp"
#include "companion_services/companion_view_services.hpp"

namespace brindlemoor::companion_services {

companion::CompanionServices make_companion_services(std::shared_ptr<const core::ApplicationState> state) {
  companion::CompanionServices services;
  services.snapshot = [state] { return companion_snapshot_service(*state); };
  services.task_detail = [state](const std::string& id) { return companion_task_detail_service(*state, id); };
  services.team_run_view = [state](const std::string& id) { return companion_team_run_view_service(*state, id); };
  services.thread_view = [state](const std::string& id) { return companion_thread_view_service(*state, id); };
  services.plan_approval = [state](const std::string& id) { return companion_plan_approval_service(*state, id); };
  services.plan_revision = [state](const std::string& id, const std::string& feedback) {
    return companion_plan_revision_service(*state, id, feedback);
  };
  return services;
}

}  // namespace brindlemoor::companion_services
