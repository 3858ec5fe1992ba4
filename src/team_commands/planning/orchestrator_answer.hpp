#pragma once
// Turning the orchestrator's final answer, free text, into a checked plan.
// The answer may be bare JSON, JSON in prose or a code fence, or an envelope
// whose members hold the plan, possibly as a JSON string; terminal escape
// sequences and control characters are removed before anything is parsed.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "team_commands/planning/team_plan_checks.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_orchestrator_answer_bytes = 262144;

// The text without terminal escape sequences (each dropped whole), without
// any other character below U+0020 (tab and line breaks included) and
// without U+007F to U+009F. Raw line breaks inside JSON strings thus no
// longer break parsing, and do not survive into the plan's texts.
std::string strip_terminal_controls(std::string_view text);

// The texts that may hold a plan, in the order they are tried: the whole
// trimmed text when it is one braced text, then every balanced span of
// braces at the top level. Braces inside JSON strings do not count, and a
// double quote in prose opens a string too.
std::vector<std::string_view> plan_candidates(std::string_view cleaned);

// The first plan within three levels below `value`: strings are parsed and
// searched (a string that is not JSON as a whole by its plan candidates, one
// level down), arrays walked in order, objects by ascending key. An object is
// taken as a plan only when its keys are exactly `items` and `summary` and
// every item's keys are work-item keys.
std::optional<teams::TeamPlan> find_team_plan_in_json(const nlohmann::json& value, int depth);

// The first plan found in the answer, accepted for the team, or the
// category of its rejection. A plan that fails acceptance ends the search.
std::expected<teams::TeamPlan, PlanRejectionCategory> parse_team_plan_output(const teams::TeamSummary& team,
                                                                             std::string_view answer);

}  // namespace brindlemoor::team_commands
