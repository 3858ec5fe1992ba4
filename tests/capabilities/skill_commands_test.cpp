#include "capabilities/skills/skill_commands.hpp"

#include <algorithm>
#include <string>

#include "capability_command_test_support.hpp"
#include "support/encoding/sha256.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view save_skill_command = "phase_twelve_save_skill";
constexpr std::string_view remove_skill_command = "phase_twelve_remove_skill";
const std::string body = "# Review\nRead the diff line by line.";

json skill(std::string slug = "code-review-2", std::string markdown = body) {
  return {{"slug", std::move(slug)},
          {"name", " Code review "},
          {"description", " Reviews "},
          {"skillMarkdown", std::move(markdown)}};
}

const json* find_skill(const json& snapshot, std::string_view slug) {
  const auto& skills = snapshot["skills"];
  const auto found = std::ranges::find_if(skills, [&](const json& s) { return s["slug"] == slug; });
  return found == skills.end() ? nullptr : &*found;
}

using SkillCommands = CapabilityCommandTest;

TEST_F(SkillCommands, EveryBrokenRuleAnswersTheOneSkillSentenceAndWritesNothing) {
  const json invalid = std::string(invalid_skill);
  const std::pair<std::string, json> cases[] = {
      {"upper case", skill("Code-Review")},
      {"underscore", skill("code_review")},
      {"space", skill("code review")},
      {"81 bytes", skill(std::string(81, 'a'))},
      {"empty slug", skill("")},
      {"19 bytes", skill("s", std::string(19, 'x'))},
      {"10 letters and 15 spaces", skill("s", std::string(10, 'x') + std::string(15, ' '))},
      {"12,001 bytes", skill("s", std::string(12001, 'x'))},
      {"NUL in the body", skill("s", body + std::string(1, '\0'))},
      {"501-byte description", with(skill(), "description", std::string(501, ' '))},
      {"blank name", with(skill(), "name", " \t ")},
      {"101-byte name", with(skill(), "name", std::string(101, 'n'))},
      {"id not a UUID", with(skill(), "id", "abc")},
  };
  for (const auto& [what, request] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failure(save_skill_command, request), invalid);
  }
  EXPECT_TRUE(texts("SELECT id FROM skills").empty());
}

TEST_F(SkillCommands, LimitsCountBytesAndTheSlugAllowsAnyArrangement) {
  const std::pair<std::string, json> cases[] = {
      {"12,000 bytes", skill("a", std::string(12000, 'x'))},
      {"500-byte description", with(skill("b"), "description", std::string(500, ' '))},
      {"odd hyphens", skill("-c--")},
      {"80 bytes", skill(std::string(80, 'd'))},
  };
  for (const auto& [what, request] : cases) {
    SCOPED_TRACE(what);
    answer(save_skill_command, request);
  }
  EXPECT_EQ(texts("SELECT COUNT(*) FROM skills"), std::vector<std::string>{"4"});
}

TEST_F(SkillCommands, ANewVersionOnlyWhenTheMarkdownChanges) {
  const json first = answer(save_skill_command, skill());
  const json* created = find_skill(first, "code-review-2");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ((*created)["version"], 1);
  EXPECT_EQ((*created)["name"], "Code review");
  EXPECT_EQ((*created)["description"], "Reviews");
  EXPECT_EQ((*created)["sourceKind"], "created");
  const std::string digest = (*created)["contentDigest"];
  EXPECT_EQ(digest, support::sha256_hex(body));
  EXPECT_EQ(digest.size(), 64U);
  EXPECT_TRUE(std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  const std::string id = (*created)["id"];

  const json renamed = answer(save_skill_command, with(with(skill(), "id", id), "name", "Renamed"));
  const json& kept = *find_skill(renamed, "code-review-2");
  EXPECT_EQ(kept["version"], 1);
  EXPECT_EQ(kept["name"], "Renamed");
  EXPECT_EQ(kept["createdAt"], (*created)["createdAt"]);
  EXPECT_TRUE(kept["createdAt"].get<std::string>().ends_with("+00:00"));

  const json changed = answer(save_skill_command, with(skill("code-review-2", body + " "), "id", id));
  const json& second = *find_skill(changed, "code-review-2");
  EXPECT_EQ(second["version"], 2);
  EXPECT_NE(second["contentDigest"], digest);
  EXPECT_EQ(second["skillMarkdown"], body + " ");
  EXPECT_EQ(texts("SELECT version FROM skill_versions ORDER BY version"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(SkillCommands, AnIdIsStoredAsSentAndASlugOfAnotherSkillIsRefused) {
  const std::string braced = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  EXPECT_EQ((*find_skill(answer(save_skill_command, with(skill(), "id", braced)), "code-review-2"))["id"], braced);
  EXPECT_EQ(failure(save_skill_command, skill()), json("storage is unavailable"));
  EXPECT_EQ(texts("SELECT COUNT(*) FROM skills"), std::vector<std::string>{"1"});
  EXPECT_EQ(texts("SELECT COUNT(*) FROM skill_versions"), std::vector<std::string>{"1"});
}

TEST_F(SkillCommands, RemovingDeletesTheSkillsBindingsAndVersionsOnly) {
  const std::string id = (*find_skill(answer(save_skill_command, skill()), "code-review-2"))["id"];
  answer(save_skill_command, skill("other"));
  sql("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, created_at) "
      "VALUES ('b1', 'skill', '" +
      id + "', 'routine', 'r', 'c'), ('b2', 'plugin', '" + id +
      "', 'routine', 'r', 'c'), ('b3', 'skill', 'other', 'routine', 'r', 'c')");
  sql("INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES ('routine', 'r', 'c')");

  EXPECT_EQ(failure(remove_skill_command, {{"id", "abc"}}), json(std::string(invalid_skill_id)));
  const json after = answer(remove_skill_command, {{"id", id}});
  EXPECT_EQ(find_skill(after, "code-review-2"), nullptr);
  EXPECT_NE(find_skill(after, "other"), nullptr);
  EXPECT_EQ(texts("SELECT id FROM capability_bindings ORDER BY id"), (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(texts("SELECT COUNT(*) FROM skill_versions WHERE skill_id = '" + id + "'"), std::vector<std::string>{"0"});
  EXPECT_EQ(texts("SELECT COUNT(*) FROM capability_selections"), std::vector<std::string>{"1"});

  const json unknown = answer(remove_skill_command, {{"id", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}});
  EXPECT_EQ(unknown["skills"], after["skills"]);
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
