#include "terminals/launch/skill_assignments.hpp"

namespace brindlemoor::terminals {
namespace {

constexpr std::string_view skills_header =
    "# Brindlemoor assigned skills\n\nUse the following skills only when relevant to the user's request. Follow "
    "each skill's instructions faithfully.\n";
constexpr std::string_view skill_section_start = "\n\n## Brindlemoor skill: ";
constexpr std::string_view omission_notice =
    "\n\n[Additional assigned skills were omitted because the combined instructions exceeded 96 KB.]\n";

}  // namespace

storage::StorageResult<std::vector<AssignedSkill>> collect_assigned_skills(storage::DatabaseHandle& database,
                                                                           std::string_view target_kind,
                                                                           std::string_view target_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto rows = db->connection().prepare(
      "SELECT s.slug, COALESCE(v.skill_markdown, '') FROM skills s "
      "LEFT JOIN skill_versions v ON v.id = s.current_version_id "
      "WHERE s.enabled = 1 AND s.id IN (SELECT b.capability_id FROM capability_bindings b "
      "WHERE b.capability_kind = 'skill' AND b.target_kind = ? AND b.target_id = ? AND b.enabled = 1) "
      "ORDER BY s.name COLLATE NOCASE");
  if (!rows) return std::unexpected(rows.error());
  if (auto bound = rows->bind_all(target_kind, target_id); !bound) return std::unexpected(bound.error());
  std::vector<AssignedSkill> skills;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto slug = rows->text(0);
    if (!slug) return std::unexpected(slug.error());
    auto markdown = rows->text(1);
    if (!markdown) return std::unexpected(markdown.error());
    skills.push_back(AssignedSkill{std::move(*slug), std::move(*markdown)});
  }
  return skills;
}

std::string build_assigned_skills_text(const std::vector<AssignedSkill>& skills) {
  if (skills.empty()) return {};
  std::string text(skills_header);
  for (const auto& skill : skills) {
    if (text.size() >= assigned_skills_text_budget) {
      text += omission_notice;
      break;
    }
    text += skill_section_start;
    text += skill.slug;
    text += "\n\n";
    text += skill.markdown;
  }
  return text;
}

}  // namespace brindlemoor::terminals
