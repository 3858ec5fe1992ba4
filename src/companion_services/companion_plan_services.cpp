#include "companion_services/companion_plan_services.hpp"

#include "companion/companion_team_run_view.hpp"
#include "team_commands/team_plan_approval.hpp"
#include "team_commands/team_plan_revision.hpp"

namespace brindlemoor::companion_services {
namespace {

// The run as the snapshot that the run layer answered shows it. A run it
// does not list is reported missing although the change took effect.
companion::CompanionServiceResult view_in_answer(const std::string& answer, const std::string& run_id) {
  const auto desktop = nlohmann::json::parse(answer, nullptr, false);
  auto view = companion::project_companion_team_run(desktop, run_id);
  if (!view) return std::unexpected(std::string("The companion team run was not found."));
  return std::move(*view);
}

}  // namespace

companion::CompanionServiceResult companion_plan_approval_service(const core::ApplicationState& state,
                                                                  const std::string& run_id) {
  auto answer = team_commands::approve_team_plan(state, {.plan = std::nullopt, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be approved."));
  return view_in_answer(*answer, run_id);
}

companion::CompanionServiceResult companion_plan_revision_service(const core::ApplicationState& state,
                                                                  const std::string& run_id,
                                                                  const std::string& feedback) {
  auto answer = team_commands::revise_team_plan(state, {.message = feedback, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be revised."));
  return view_in_answer(*answer, run_id);
}

}  // namespace brindlemoor::companion_services
