#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threads/worktree/thread_prompt.hpp"

namespace brindlemoor::threads {
namespace {

TEST(ThreadTitle, TheFirstNonBlankLineTrimmedAndCutTo80Characters) {
  const std::pair<std::string, std::string> cases[] = {
      {"\n \r\n   A short sentence  \nmore lines", "A short sentence"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(81, 'a'), std::string(80, 'a') + "\u2026"},
      {std::string(79, 'a') + "\u00e9\u00e9", std::string(79, 'a') + "\u00e9\u2026"},
      {" \n\t\n", "New thread"},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(derive_thread_title(text), title) << text;
}

capabilities::Skill skill(std::string slug, std::int64_t version, std::string markdown) {
  capabilities::Skill s;
  s.id = slug;
  s.slug = std::move(slug);
  s.version = version;
  s.skill_markdown = std::move(markdown);
  s.enabled = true;
  return s;
}

TEST(ThreadPrompt, SkillsAreChosenInSkillOrderAndEachBlockMustFitTheBudget) {
  std::vector<capabilities::Skill> skills = {skill("a", 1, "A"), skill("b", 2, std::string(9000, 'b')),
                                             skill("off", 1, "x")};
  skills[2].enabled = false;
  const std::vector<std::string> selected = {"off", "b", "a"};
  const auto chosen = filter_selected_skills(skills, selected);
  ASSERT_EQ(chosen.size(), 2U);
  EXPECT_EQ(chosen[0]->slug, "a");

  std::string with_header = "m";
  ASSERT_TRUE(append_assigned_skills_header(with_header, chosen));
  std::string with_first = with_header;
  ASSERT_TRUE(append_skill_block(with_first, *chosen[0]));
  const std::size_t second_block = 9000 + std::string("\n\n<brindlemoor-skill name=\"b\" version=\"2\">\n\n</brindlemoor-skill>").size();
  const std::size_t fits = max_thread_prompt_bytes - (with_first.size() - 1) - second_block;
  EXPECT_EQ(build_thread_prompt(std::string(fits, 'm'), chosen)->size(), max_thread_prompt_bytes);
  // The header and the first block fit; the second does not.
  EXPECT_FALSE(build_thread_prompt(std::string(fits + 1, 'm'), chosen));
  EXPECT_EQ(build_thread_prompt(std::string(max_thread_prompt_bytes, 'm'), {}),
            std::string(max_thread_prompt_bytes, 'm'));
  EXPECT_FALSE(build_thread_prompt(std::string(max_thread_prompt_bytes + 1, 'm'), {}));
}

}  // namespace
}  // namespace brindlemoor::threads
