#pragma once
// Every text the orchestrator of a team run is sent while it plans: the
// fixed planning instructions, the roster of the frozen team, the first and
// the revision prompt, the skill blocks appended to either, and the repair
// prompt of the one repair round. The plan parser relies on the orchestrator
// having been told exactly these rules. A builder refuses rather than cut a
// text over its byte limit, and a refusal carries no text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "team_commands/planning/team_plan_checks.hpp"
#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_planning_prompt_bytes = 20000;
inline constexpr std::size_t max_prompt_with_skills_bytes = 19500;
inline constexpr std::size_t max_repair_prompt_bytes = 4096;
inline constexpr std::size_t max_revision_feedback_bytes = 4000;

// Appends the fixed instructions, ending in two line feeds.
void build_orchestrator_planning_prompt(std::string& out);

// Appends the team's name, description, limits, every member and the ids
// the orchestrator may assign work to, one line each.
void build_orchestrator_roster_text(const teams::TeamSummary& team, std::string& out);

// Refused for a team that fails its rules or a prompt that is no valid
// request text, and over the byte limit.
std::optional<std::string> build_initial_planning_prompt(const teams::TeamSummary& team, std::string_view prompt);

// As the first prompt, and also refused for feedback that is no valid
// request text of at most 4000 bytes or a current plan that fails its checks.
std::optional<std::string> build_revision_planning_prompt(const teams::TeamSummary& team, std::string_view prompt,
                                                          const teams::TeamPlan& current_plan,
                                                          std::string_view feedback);

// Appends the skill's block unless the prompt would then pass 19500 bytes,
// in which case nothing is appended and false is answered.
bool append_skill_block(std::string& prompt, std::string_view skill_name, std::int64_t version,
                        std::string_view skill_text);

// The ids of the enabled workers, in roster order.
std::vector<std::string> list_enabled_worker_ids(const teams::TeamSummary& team);

// What the orchestrator is told when its answer was rejected. Refused when
// there is no worker id or one is no UUID. No line feed at the end.
std::optional<std::string> build_plan_repair_prompt(PlanRejectionCategory category,
                                                    std::span<const std::string> enabled_worker_ids);

// "Orchestrator", "TestEngineer", ...: the preset as the roster names it.
std::string_view format_role_preset_name(teams::TeamRolePreset preset);

}  // namespace brindlemoor::team_commands
