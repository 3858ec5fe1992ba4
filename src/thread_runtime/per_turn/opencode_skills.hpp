#pragma once
// The skills assigned to an OpenCode thread, written afresh before each turn
// as one folder per skill (`<slug>/SKILL.md`) that the turn's configuration
// lists among its skill paths.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/engine/database.hpp"

namespace brindlemoor::thread_runtime {

// The turn fails with "The assigned skills could not be prepared for this thread.".
struct SkillsUnavailable {};

// `<data>/thread-capabilities/<thread>/opencode-skills`, removed (without
// following links) and written again from the assigned skills; none, and no
// folder, when the thread has none.
std::expected<std::optional<std::filesystem::path>, SkillsUnavailable> prepare_opencode_skill_folder(
    const std::filesystem::path& data_folder, storage::DatabaseHandle& database, std::string_view thread_id);

// Groups of ASCII lower-case letters and digits joined by single hyphens,
// 1 to 64 bytes.
bool is_skill_slug(std::string_view slug);

}  // namespace brindlemoor::thread_runtime
