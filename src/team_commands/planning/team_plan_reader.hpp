#pragma once
// Reading a plan out of a JSON value that an orchestrator answered or the
// user approved: an object of `items` and `summary`, or the two as an array;
// each item an object of its eight keys, or the eight values as an array.
// Nothing is converted: a list given as a string, even one holding a JSON
// array, is refused. Stored plans are read by read_team_plan_json instead.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

// The plan, or the text of the first problem.
std::expected<teams::TeamPlan, std::string> read_team_plan(const nlohmann::json& value);

// The `plan` of an approval: none when the key is absent (a null pointer) or
// null, and the stored plan is the one approved.
std::expected<std::optional<teams::TeamPlan>, std::string> read_approved_team_plan(const nlohmann::json* plan);

}  // namespace brindlemoor::team_commands
