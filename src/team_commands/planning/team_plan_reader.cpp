#include "team_commands/planning/team_plan_reader.hpp"

namespace brindlemoor::team_commands {

std::expected<teams::TeamPlan, std::string> read_team_plan(const nlohmann::json& value) {
  auto plan = teams::record_reader(support::Tag<teams::TeamPlan>{}).read(value);
  if (!plan) return std::unexpected(std::move(plan.error().text));
  return std::move(*plan);
}

std::expected<std::optional<teams::TeamPlan>, std::string> read_approved_team_plan(const nlohmann::json* plan) {
  if (plan == nullptr || plan->is_null()) return std::optional<teams::TeamPlan>();
  auto read = read_team_plan(*plan);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<teams::TeamPlan>(std::move(*read));
}

}  // namespace brindlemoor::team_commands
