#pragma once
// The bodies of the skill save and remove commands, up to the snapshot
// their commands answer with. Each failure is one sentence for the user.

#include <expected>
#include <string>
#include <string_view>

#include "capabilities/request_records.hpp"
#include "ipc/request_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

inline constexpr std::string_view invalid_skill =
    "The skill is invalid. Use a lowercase kebab-case slug and keep the SKILL.md body under 12,000 characters.";
inline constexpr std::string_view invalid_skill_id = "The skill id is invalid.";

// Checks the request's fields in order and stores the skill.
std::expected<void, std::string> save_skill(storage::DatabaseHandle& database, const SaveSkillRequest& request);

std::expected<void, std::string> remove_skill(storage::DatabaseHandle& database, const ipc::IdRequest& request);

}  // namespace brindlemoor::capabilities
