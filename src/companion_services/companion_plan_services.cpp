#include "companion_services/companion_plan_services.hpp"

#include "companion/companion_team_run_view.hpp"
#include "team_commands/team_plan_approval.hpp"
#include "team_commands/team_plan_revision.hpp"
#include "teams/team_run_store.hpp"

namespace brindlemoor::companion_services {
namespace {

// The run as the snapshot that the run layer answered shows it. The snapshot
// lists only the newest runs, so an older run whose change took effect is
// read from its own record instead of being reported missing.
companion::CompanionServiceResult view_in_answer(const core::ApplicationState& state, const std::string& answer,
                                                 const std::string& run_id) {
  const auto desktop = nlohmann::json::parse(answer, nullptr, false);
  if (auto view = companion::project_companion_team_run(desktop, run_id)) return std::move(*view);
  auto run = teams::load_team_run_record(*state.database, run_id);
  if (run && *run) {
    const auto alone = nlohmann::json{{"teamRuns", nlohmann::json::array({nlohmann::json::parse(
                                                       teams::serialize_team_run_summary(**run).dump())})}};
    if (auto view = companion::project_companion_team_run(alone, run_id)) return std::move(*view);
  }
  return std::unexpected(std::string("The companion team run was not found."));
}

}  // namespace

companion::CompanionServiceResult companion_plan_approval_service(const core::ApplicationState& state,
                                                                  const std::string& run_id) {
  auto answer = team_commands::approve_team_plan(state, {.plan = std::nullopt, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be approved."));
  return view_in_answer(state, *answer, run_id);
}

companion::CompanionServiceResult companion_plan_revision_service(const core::ApplicationState& state,
                                                                  const std::string& run_id,
                                                                  const std::string& feedback) {
  auto answer = team_commands::revise_team_plan(state, {.message = feedback, .run_id = run_id});
  if (!answer) return std::unexpected(std::string("The team plan could not be revised."));
  return view_in_answer(state, *answer, run_id);
}

}  // namespace brindlemoor::companion_services
