#include "companion/views/companion_team_run_view.hpp"

#include "companion/views/companion_json.hpp"
#include "companion/views/companion_projections.hpp"
#include "support/json/enum_words.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

// The members a plan item and a work item share.
template <class Item>
nlohmann::json plan_item_view(const Item& item) {
  auto file_hints = nlohmann::json::array();
  for (const auto& hint : item.file_hints) file_hints.push_back(shorten_companion_path(hint));
  return {{"assigneeMemberId", item.assignee_member_id},
          {"completionCriteria", item.completion_criteria},
          {"dependsOn", item.depends_on},
          {"fileHints", std::move(file_hints)},
          {"id", item.id},
          {"instructions", item.instructions},
          {"title", item.title},
          {"userReviewCriteria", item.user_review_criteria}};
}

nlohmann::json work_item_view(const teams::TeamWorkItemSummary& item) {
  auto view = plan_item_view(item);
  view.update({{"agentRunId", json_or_null(item.agent_run_id)},
               {"status", support::enum_word(item.status)},
               {"summary", json_or_null(item.summary)}});
  return view;
}

nlohmann::json plan_view(const std::optional<teams::TeamPlan>& plan) {
  if (!plan) return nullptr;
  auto items = nlohmann::json::array();
  for (const auto& item : plan->items) items.push_back(plan_item_view(item));
  return {{"items", std::move(items)}, {"summary", plan->summary}};
}

}  // namespace

nlohmann::json companion_team_run_view(const teams::TeamRunSummary& run) {
  auto view = companion_team_run_summary(run);
  auto members = nlohmann::json::array();
  for (const auto& member : run.team.members) members.push_back(companion_team_member(member));
  auto work_items = nlohmann::json::array();
  for (const auto& item : run.work_items) work_items.push_back(work_item_view(item));
  view.update({{"completedAt", json_or_null(run.completed_at)},
               {"createdAt", run.created_at},
               {"error", json_or_null(run.error)},
               {"finalSummary", json_or_null(run.final_summary)},
               {"members", std::move(members)},
               {"plan", plan_view(run.plan)},
               {"revisionRound", run.revision_round},
               {"workItemDetails", std::move(work_items)}});
  return sanitize_companion_json(view);
}

std::optional<nlohmann::json> project_companion_team_run(const workspaces::DesktopSnapshot& desktop,
                                                         const std::string& run_id) {
  const auto run = std::ranges::find(desktop.team_runs, run_id, &teams::TeamRunSummary::id);
  if (run == desktop.team_runs.end()) return std::nullopt;
  return companion_team_run_view(*run);
}

}  // namespace brindlemoor::companion
