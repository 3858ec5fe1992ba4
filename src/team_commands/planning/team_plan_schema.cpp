#include "team_commands/planning/team_plan_schema.hpp"

#include <algorithm>
#include <cstdint>

#include "team_commands/planning/team_plan_checks.hpp"
#include "teams/team_validation.hpp"

namespace brindlemoor::team_commands {
namespace {

using nlohmann::json;

// The default object type keeps its keys in ascending byte order.
json string_schema() { return json{{"type", "string"}}; }

json string_list_schema(std::size_t max_items) {
  return json{{"items", string_schema()}, {"maxItems", max_items}, {"type", "array"}};
}

json work_item_schema(const std::vector<std::string>& enabled_worker_ids) {
  json completion_criteria = string_list_schema(max_plan_criteria);
  completion_criteria["minItems"] = 1;
  const json properties{
      {"assigneeMemberId", json{{"enum", enabled_worker_ids}, {"type", "string"}}},
      {"completionCriteria", std::move(completion_criteria)},
      {"dependsOn", json{{"items", json{{"pattern", plan_item_id_pattern}, {"type", "string"}}},
                         {"maxItems", max_plan_dependencies},
                         {"type", "array"}}},
      {"fileHints", string_list_schema(max_plan_file_hints)},
      {"id", json{{"pattern", plan_item_id_pattern}, {"type", "string"}}},
      {"instructions", string_schema()},
      {"title", string_schema()},
      {"userReviewCriteria", string_list_schema(max_plan_criteria)},
  };
  return json{{"additionalProperties", false},
              {"properties", properties},
              {"required", json::array({"id", "title", "instructions", "completionCriteria", "userReviewCriteria",
                                        "dependsOn", "fileHints", "assigneeMemberId"})},
              {"type", "object"}};
}

}  // namespace

std::optional<json> build_team_plan_schema(const teams::TeamSummary& team) {
  const auto validated = teams::validate_team_definition(team);
  if (!validated || validated->team.policy.max_work_items < 1) return std::nullopt;
  const json items{
      {"items", work_item_schema(validated->enabled_worker_ids)},
      {"maxItems", std::min(validated->team.policy.max_work_items, static_cast<std::int64_t>(max_plan_items))},
      {"minItems", 1},
      {"type", "array"}};
  return json{{"additionalProperties", false},
              {"properties", json{{"items", items}, {"summary", string_schema()}}},
              {"required", json::array({"summary", "items"})},
              {"type", "object"}};
}

}  // namespace brindlemoor::team_commands
