#pragma once
// The skills the user assigned to a terminal (or another target), read from
// the capability store, and the one Markdown text that hands them all to an
// agent program.

#include "storage/engine/database.hpp"
#include "terminals/launch/agent_terminal_context.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// Once the text is longer than this, the skills still to come are left out.
inline constexpr std::size_t assigned_skills_text_budget = 96'000;

// The enabled skills with an enabled binding to the target, ordered by skill
// name ignoring ASCII case; a skill without a current version has an empty body.
storage::StorageResult<std::vector<AssignedSkill>> collect_assigned_skills(storage::DatabaseHandle& database,
                                                                           std::string_view target_kind,
                                                                           std::string_view target_id);

// A header and one section per skill; a section is appended whole, and the
// notice of omitted skills replaces every section after the text has
// outgrown the budget. Empty for no skills.
std::string build_assigned_skills_text(const std::vector<AssignedSkill>& skills);

}  // namespace brindlemoor::terminals
