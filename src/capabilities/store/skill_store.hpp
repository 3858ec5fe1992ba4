#pragma once
// Writing skills: a skill row and, whenever its Markdown changes, a new
// numbered version that becomes current. Earlier versions stay.

#include <optional>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

struct SkillContent {
  std::string slug;
  std::string name;         // trimmed
  std::string description;  // trimmed
  std::string markdown;     // as sent
};

// Creates the skill (a new UUID when `id` is none) or updates its slug, name
// and description, and writes a version when the SHA-256 of the Markdown
// differs from the current version's; all in one transaction. Answers the
// skill id. A slug another skill uses fails as the unique column does.
storage::StorageResult<std::string> store_skill(storage::DatabaseHandle& database, const std::optional<std::string>& id,
                                                const SkillContent& content);

// Deletes the skill with its versions and its "skill" bindings, in one
// transaction. An unknown id changes nothing.
storage::StorageResult<void> delete_skill(storage::DatabaseHandle& database, std::string_view id);

}  // namespace brindlemoor::capabilities
