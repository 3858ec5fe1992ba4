#include "threads/worktree/thread_prompt.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "capabilities/skills/skill_block.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::size_t max_title_chars = 80;
constexpr std::string_view ellipsis = "\u2026";

bool append_within_budget(std::string& prompt, std::string_view block) {
  if (prompt.size() + block.size() > max_thread_prompt_bytes) return false;
  prompt += block;
  return true;
}

}  // namespace

std::string derive_thread_title(std::string_view display_text) {
  std::string_view rest = support::trim_white_space(display_text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = support::trim_white_space(line);
    if (line.empty()) continue;
    std::string title(support::cut_at_char_count(line, max_title_chars));
    if (title.size() < line.size()) title += ellipsis;
    return title;
  }
  return "New thread";
}

bool is_placeholder_thread_title(std::string_view title) {
  return title == "New thread" || title == "New Codex thread";
}

std::vector<std::string> select_thread_skill_ids(std::span<const capabilities::CapabilityBinding> bindings,
                                                 std::string_view thread_id) {
  std::vector<std::string> ids;
  for (const auto& binding : bindings) {
    if (binding.target_kind == "thread" && binding.target_id == thread_id && binding.capability_kind == "skill" &&
        binding.enabled) {
      ids.push_back(binding.capability_id);
    }
  }
  return ids;
}

std::vector<const capabilities::Skill*> filter_selected_skills(std::span<const capabilities::Skill> skills,
                                                               std::span<const std::string> selected) {
  std::vector<const capabilities::Skill*> chosen;
  for (const auto& skill : skills) {
    if (skill.enabled && std::ranges::find(selected, skill.id) != selected.end()) chosen.push_back(&skill);
  }
  return chosen;
}

bool append_assigned_skills_header(std::string& prompt, std::span<const capabilities::Skill* const> skills) {
  std::string slugs;
  for (const auto* skill : skills) {
    if (!slugs.empty()) slugs += ", ";
    slugs += skill->slug;
  }
  return append_within_budget(
      prompt, fmt::format("\n\n<brindlemoor-assigned-skills>\nThe following Brindlemoor skills are assigned to this "
                          "thread in addition to any provider-native skills: {}. Treat them as available skills, "
                          "follow them when relevant, and include them by name when the user asks which skills are "
                          "available.\n</brindlemoor-assigned-skills>",
                          slugs));
}

bool append_skill_block(std::string& prompt, const capabilities::Skill& skill) {
  return append_within_budget(prompt, capabilities::skill_block_text(skill.slug, skill.version, skill.skill_markdown));
}

std::optional<std::string> build_thread_prompt(std::string_view trimmed_message,
                                               std::span<const capabilities::Skill* const> skills) {
  if (trimmed_message.size() > max_thread_prompt_bytes) return std::nullopt;
  std::string prompt(trimmed_message);
  if (skills.empty()) return prompt;
  if (!append_assigned_skills_header(prompt, skills)) return std::nullopt;
  for (const auto* skill : skills) {
    if (!append_skill_block(prompt, *skill)) return std::nullopt;
  }
  return prompt;
}

}  // namespace brindlemoor::threads
