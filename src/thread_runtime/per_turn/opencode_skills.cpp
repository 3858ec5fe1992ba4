#include "thread_runtime/per_turn/opencode_skills.hpp"

#include <system_error>

#include "git/common/temporary_folders.hpp"
#include "platform/file_bytes.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/skill_assignments.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t slug_bytes = 64;
constexpr std::size_t skill_markdown_bytes = 12'000;

bool write_file(const fs::path& path, std::string_view content) {
  return platform::write_file_bytes(path, content).has_value();
}

}  // namespace

bool is_skill_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > slug_bytes) return false;
  bool after_hyphen = true;  // a group must start at the beginning and after every hyphen
  for (const char c : slug) {
    if (c == '-') {
      if (after_hyphen) return false;
      after_hyphen = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      after_hyphen = false;
    } else {
      return false;
    }
  }
  return !after_hyphen;
}

std::expected<std::optional<fs::path>, SkillsUnavailable> prepare_opencode_skill_folder(
    const fs::path& data_folder, storage::DatabaseHandle& database, std::string_view thread_id) {
  const auto fail = std::unexpected(SkillsUnavailable{});
  if (!support::parse_uuid(thread_id)) return fail;
  auto skills = terminals::collect_assigned_skills(database, "thread", thread_id);
  if (!skills) return fail;
  const fs::path folder = data_folder / "thread-capabilities" / thread_id / "opencode-skills";
  std::error_code error;
  if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
    if (git::remove_folder_tree(folder)) return fail;
  }
  if (skills->empty()) return std::optional<fs::path>();
  fs::create_directories(folder, error);
  if (error) return fail;
  for (const auto& skill : *skills) {
    if (!is_skill_slug(skill.slug) || skill.markdown.empty() || skill.markdown.size() > skill_markdown_bytes) {
      return fail;
    }
    const fs::path skill_folder = folder / skill.slug;
    if (!fs::create_directory(skill_folder, error) || error) return fail;
    if (!write_file(skill_folder / "SKILL.md", skill.markdown)) return fail;
  }
  return std::optional<fs::path>(folder);
}

}  // namespace brindlemoor::thread_runtime
