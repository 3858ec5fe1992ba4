#include "companion/companion_team_run_view.hpp"

#include "companion/companion_fields.hpp"
#include "companion/companion_json.hpp"
#include "companion/companion_projections.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

nlohmann::json plan_item_view(const nlohmann::json& item) {
  auto file_hints = nlohmann::json::array();
  for (const auto& hint : json_string_list(item, "fileHints"))
    file_hints.push_back(shorten_companion_path(hint.get_ref<const std::string&>()));
  return {{"assigneeMemberId", json_text_or_empty(item, "assigneeMemberId")},
          {"completionCriteria", json_string_list(item, "completionCriteria")},
          {"dependsOn", json_string_list(item, "dependsOn")},
          {"fileHints", std::move(file_hints)},
          {"id", json_text_or_empty(item, "id")},
          {"instructions", json_text_or_empty(item, "instructions")},
          {"title", json_text_or_empty(item, "title")},
          {"userReviewCriteria", json_string_list(item, "userReviewCriteria")}};
}

nlohmann::json work_item_view(const nlohmann::json& item) {
  auto view = plan_item_view(item);
  view["agentRunId"] = json_field_or_null(item, "agentRunId");
  view["status"] = json_text_or_empty(item, "status");
  view["summary"] = json_field_or_null(item, "summary");
  return view;
}

nlohmann::json plan_view(const nlohmann::json& run) {
  const auto* plan = json_member(run, "plan");
  if (plan == nullptr || plan->is_null()) return nullptr;
  auto items = nlohmann::json::array();
  for (const auto& item : json_array_items(*plan, "items")) items.push_back(plan_item_view(item));
  return {{"items", std::move(items)}, {"summary", json_text_or_empty(*plan, "summary")}};
}

}  // namespace

std::optional<nlohmann::json> project_companion_team_run(const nlohmann::json& desktop, const std::string& run_id) {
  const auto& runs = json_array_items(desktop, "teamRuns");
  const auto run =
      std::ranges::find_if(runs, [&](const nlohmann::json& r) { return json_string_field(r, "id") == run_id; });
  if (run == runs.end()) return std::nullopt;
  auto view = companion_team_run_summary(*run);
  auto members = nlohmann::json::array();
  const auto* team = json_member(*run, "team");
  if (team != nullptr)
    for (const auto& member : json_array_items(*team, "members")) members.push_back(companion_team_member(member));
  auto work_items = nlohmann::json::array();
  for (const auto& item : json_array_items(*run, "workItems")) work_items.push_back(work_item_view(item));
  view["completedAt"] = json_field_or_null(*run, "completedAt");
  view["createdAt"] = json_field_or_null(*run, "createdAt");
  view["error"] = json_field_or_null(*run, "error");
  view["finalSummary"] = json_field_or_null(*run, "finalSummary");
  view["members"] = std::move(members);
  view["plan"] = plan_view(*run);
  view["revisionRound"] = json_integer_field(*run, "revisionRound").value_or(0);
  view["workItemDetails"] = std::move(work_items);
  return sanitize_companion_json(view);
}

}  // namespace brindlemoor::companion
