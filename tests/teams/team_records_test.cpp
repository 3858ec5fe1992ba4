#include "teams/team_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::teams {
namespace {

using nlohmann::json;

json member_json() {
  return json{{"agent", "codex"},        {"enabled", true},  {"id", "6f9619ff-8b86-4d01-b42d-00c04fc964ff"},
              {"instructions", ""},      {"name", "Worker"}, {"role", "worker"},
              {"rolePreset", "backend"}, {"sortOrder", 1},   {"colour", "teal"}};
}

template <class R>
std::expected<R, support::ReadFailure> read(const json& value) {
  return record_reader(support::Tag<R>{}).read(value);
}

TEST(TeamRecordsTest, AMemberWithoutItsOptionalKeysIsWrittenBackWithNullsAndEmptyLists) {
  const auto member = read<TeamMember>(member_json());
  ASSERT_TRUE(member) << member.error().text;
  EXPECT_FALSE(member->effort || member->model || member->provider_id);
  EXPECT_TRUE(member->plugin_ids.empty() && member->skill_ids.empty());
  EXPECT_EQ(serialize_team_member(*member).dump(),
            R"({"agent":"codex","effort":null,"enabled":true,"id":"6f9619ff-8b86-4d01-b42d-00c04fc964ff",)"
            R"("instructions":"","model":null,"name":"Worker","pluginIds":[],"providerId":null,"role":"worker",)"
            R"("rolePreset":"backend","skillIds":[],"sortOrder":1})");
  json with_nulls = member_json();
  with_nulls["effort"] = nullptr;
  with_nulls["rolePreset"] = {{"frontend", nullptr}};
  with_nulls["agent"] = "gemini";
  with_nulls["sortOrder"] = -1;
  const auto read_back = read<TeamMember>(with_nulls);
  ASSERT_TRUE(read_back) << read_back.error().text;
  EXPECT_EQ(read_back->role_preset, TeamRolePreset::Frontend);
  EXPECT_EQ(read_back->agent, agents::AgentKind::Gemini);
  EXPECT_EQ(read_back->sort_order, -1);
}

TEST(TeamRecordsTest, ValuesThatDoNotReadAreRefused) {
  const auto with = [](std::string key, json value) {
    json member = member_json();
    member[key] = std::move(value);
    return member;
  };
  const std::vector<std::pair<json, std::string>> members{
      {with("pluginIds", nullptr), "invalid type: null, expected a sequence"},
      {with("skillIds", nullptr), "invalid type: null, expected a sequence"},
      {with("rolePreset", "Frontend"),
       "unknown variant `Frontend`, expected one of `orchestrator`, `generalist`, `frontend`, `backend`, "
       "`fullstack`, `test-engineer`, `debugger`, `documentation`, `custom`"},
      {with("sortOrder", 1.0), "invalid type: floating point `1.0`, expected i64"},
      {with("sortOrder", 9223372036854775808ULL), "invalid value: integer `9223372036854775808`, expected i64"},
      {with("role", {{"worker", 1}}), "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& [value, refusal] : members) {
    const auto member = read<TeamMember>(value);
    ASSERT_FALSE(member) << value.dump();
    EXPECT_EQ(member.error().text, refusal) << value.dump();
  }
  const auto policy =
      read<TeamPolicy>(json{{"autoDispatchValidPlans", true}, {"maxConcurrentWorkers", 2}, {"maxRevisionRounds", 1}});
  ASSERT_FALSE(policy);
  EXPECT_EQ(policy.error().text, "missing field `maxWorkItems`");
  EXPECT_FALSE(read<TeamPolicy>(json::array({true, 2, 1})));
  EXPECT_EQ(read<TeamPolicy>(json::array({true, 2, 1, 20}))->max_work_items, 20);
}

TEST(TeamRecordsTest, ATeamIsWrittenInKeyOrderWithItsMapsSortedAndNoBindingAsNull) {
  auto github = read<TeamGitHubConnection>(json{{"enabled", true},
                                                {"projectId", "P"},
                                                {"projectNumber", 3},
                                                {"projectOwner", "o"},
                                                {"projectTitle", "t"},
                                                {"projectUrl", "u"},
                                                {"repository", "o/r"},
                                                {"statusFieldId", "f"},
                                                {"statusMapping", {{"review", "2"}, {"backlog", "1"}}},
                                                {"statusNames", json::object()}});
  ASSERT_TRUE(github) << github.error().text;
  EXPECT_EQ(serialize_team_github_settings(*github)["statusMapping"].dump(), R"({"backlog":"1","review":"2"})");
  EXPECT_EQ(read<TeamGitHubConnection>(json{{"enabled", true}}).error().text, "missing field `projectId`");

  TeamSummary team;
  team.created_at = "c";
  team.id = "i";
  team.members = {*read<TeamMember>(member_json())};
  team.name = "n";
  team.updated_at = "u";
  team.workspace_id = "w";
  const auto written = serialize_team_summary(team);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "description", "github", "id", "members", "name", "policy",
                                            "updatedAt", "workspaceId"}));
  EXPECT_TRUE(written["github"].is_null());
  const auto read_back = read<TeamSummary>(json::parse(written.dump()));
  ASSERT_TRUE(read_back) << read_back.error().text;
  EXPECT_EQ(*read_back, team);
}

}  // namespace
}  // namespace brindlemoor::teams
