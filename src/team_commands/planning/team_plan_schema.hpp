#pragma once
// The JSON schema of a plan that the orchestrator's agent is told to answer
// in: a summary and 1 to the team's maximum of work items, each assigned to
// one of the team's enabled workers. It sets no text lengths; those are the
// plan checks' alone.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "teams/team_records.hpp"

namespace brindlemoor::team_commands {

// What a work-item id, and each id an item depends on, is made of.
inline constexpr std::string_view plan_item_id_pattern = "^[A-Za-z0-9_-]+$";

// A new schema, keys in ascending byte order at every level; none for a
// team that fails its own rules.
std::optional<nlohmann::json> build_team_plan_schema(const teams::TeamSummary& team);

}  // namespace brindlemoor::team_commands
