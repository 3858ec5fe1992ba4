#include "personal_agents/records/agent_capabilities.hpp"

#include "agent_command_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::capabilities_test {

using nlohmann::json;
using test::failed;

constexpr std::string_view needs_setup =
    "A selected skill or connection needs setup. Refresh the list and choose an available capability.";

class AgentCapabilities : public test::AgentCommandTest {
 protected:
  AgentCapabilities() {
    sql("INSERT INTO skills (id, slug, name, description, enabled, created_at, updated_at) VALUES "
        "('s-off', 'b', 'beta', '', 0, 'c', 'u'), ('s-on', 'a', 'Alpha', 'Writes', 1, 'c', 'u')");
    // id, plug-in id, name, transport, connected, enabled, policy
    sql("INSERT INTO plugin_connections (id, plugin_id, name, transport, connected, enabled, tool_policy, "
        "created_at, updated_at) VALUES "
        "('p-ready', 'tool', 'a ready', 'stdio', 1, 1, 'ask', 'c', 'u'), "
        "('p-off', 'tool', 'b off', 'stdio', 1, 0, 'allow', 'c', 'u'), "
        "('p-gone', 'tool', 'c gone', 'http', 0, 1, 'allow', 'c', 'u'), "
        "('p-deny', 'tool', 'd deny', 'stdio', 1, 1, 'deny', 'c', 'u'), "
        "('p-gmail', 'gmail', 'e gmail', 'builtin', 1, 1, 'ask', 'c', 'u'), "
        "('p-youtube', 'youtube', 'f youtube', 'builtin', 1, 1, 'allow', 'c', 'u'), "
        "('p-drive', 'drive', 'g drive', 'builtin', 1, 1, 'allow', 'c', 'u')");
  }

  AgentResult<void> validate(const json& draft, const json* previous = nullptr) {
    return validate_capability_selection(*state->database, draft, previous);
  }
};

TEST_F(AgentCapabilities, SkillsAreReadyWhenEnabledAndPluginsWhenAnAgentCanUseThem) {
  const auto listed = ok({{"operation", "capabilities"}});
  EXPECT_EQ(listed["skills"], json::parse(R"([{"id":"s-on","name":"Alpha","description":"Writes","ready":true},
                            {"id":"s-off","name":"beta","description":"","ready":false}])"));
  std::map<std::string, bool> ready;
  for (const auto& plugin : listed["plugins"]) ready[plugin["id"].get<std::string>()] = plugin["ready"].get<bool>();
  EXPECT_EQ(ready, (std::map<std::string, bool>{{"p-ready", true},
                                                {"p-off", false},
                                                {"p-gone", false},
                                                {"p-deny", false},
                                                {"p-gmail", true},
                                                {"p-youtube", true},
                                                {"p-drive", false}}));
  EXPECT_EQ(listed["plugins"][3], (json{{"id", "p-deny"},
                                        {"name", "d deny"},
                                        {"description", ""},
                                        {"transport", "stdio"},
                                        {"policy", "deny"},
                                        {"ready", false}}));

  sql("DELETE FROM skills; DELETE FROM plugin_connections");
  EXPECT_EQ(ok({{"operation", "capabilities"}}), (json{{"skills", json::array()}, {"plugins", json::array()}}));
}

TEST_F(AgentCapabilities, ASelectionNamesAtMostThirtyTwoReadyCapabilitiesPerKind) {
  const json thirty_two(std::vector<std::string>(32, "s-on"));
  const json thirty_three(std::vector<std::string>(33, "s-on"));
  struct Case {
    json draft;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {json::object(), std::nullopt},
      {json{{"skillIds", nullptr}, {"pluginIds", nullptr}}, std::nullopt},
      {json("not an object"), std::nullopt},
      {json{{"skillIds", thirty_two}, {"pluginIds", json::array({"p-ready", "p-gmail", "p-youtube"})}}, std::nullopt},
      {json{{"skillIds", thirty_three}}, "Choose up to 32 capabilities in each category."},
      {json{{"pluginIds", "p-ready"}}, "Choose up to 32 capabilities in each category."},
      {json{{"skillIds", json::array({std::string(201, 'x')})}}, "A selected capability is invalid."},
      {json{{"skillIds", json::array({""})}}, "A selected capability is invalid."},
      {json{{"pluginIds", json::array({"p-ready", 7})}}, "A selected capability is invalid."},
      {json{{"skillIds", json::array({std::string(200, 'x')})}}, std::string(needs_setup)},
      {json{{"skillIds", json::array({"s-off"})}}, std::string(needs_setup)},
      {json{{"skillIds", json::array({" s-on"})}}, std::string(needs_setup)},
      {json{{"pluginIds", json::array({"p-gone"})}}, std::string(needs_setup)},
      {json{{"pluginIds", json::array({"p-deny"})}}, std::string(needs_setup)},
      {json{{"pluginIds", json::array({"p-drive"})}}, std::string(needs_setup)},
      // Skills are judged first.
      {json{{"skillIds", json::array({"s-off"})}, {"pluginIds", json::array({1})}}, std::string(needs_setup)},
  };
  for (const auto& test : cases) {
    const auto checked = validate(test.draft);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), test.message) << test.draft;
  }
}

TEST_F(AgentCapabilities, WhatTheStoredRecordChoseStaysAllowedOnAnEdit) {
  const json draft{{"skillIds", json::array({"s-off", "s-gone"})}, {"pluginIds", json::array({"p-gone"})}};
  EXPECT_EQ(validate(draft).error(), needs_setup);
  const json previous{{"skillIds", json::array({"s-off", "s-gone"})}, {"pluginIds", json::array({"p-gone"})}};
  EXPECT_TRUE(validate(draft, &previous));
  const json other_kind{{"skillIds", json::array({"p-gone", "s-off", "s-gone"})}};
  EXPECT_EQ(validate(draft, &other_kind).error(), needs_setup);
}

}  // namespace brindlemoor::personal_agents::capabilities_test
