#include "companion_services/companion_plan_services.hpp"

#include "companion/views/companion_team_run_view.hpp"
#include "team_commands/planning/team_plan_approval.hpp"
#include "team_commands/planning/team_plan_revision.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::companion_services {
namespace {

// The run as its record holds it once the change took effect: the run
// layer's answer lists only the newest runs, and an older one is changed too.
companion::CompanionServiceResult run_view(const core::ApplicationState& state, const std::string& run_id) {
  auto run = teams::load_team_run_record(*state.database, run_id);
  if (!run || !*run) return std::unexpected(std::string("The companion team run was not found."));
  return companion::companion_team_run_view(**run);
}

}  // namespace

companion::CompanionServiceResult companion_plan_approval_service(const core::ApplicationState& state,
                                                                  const std::string& run_id) {
  auto answer = team_commands::approve_team_plan(state, {.plan = std::nullopt, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be approved."));
  return run_view(state, run_id);
}

companion::CompanionServiceResult companion_plan_revision_service(const core::ApplicationState& state,
                                                                  const std::string& run_id,
                                                                  const std::string& feedback) {
  auto answer = team_commands::revise_team_plan(state, {.message = feedback, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be revised."));
  return run_view(state, run_id);
}

}  // namespace brindlemoor::companion_services
