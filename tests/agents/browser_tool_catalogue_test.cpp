#include "agents/mcp/browser_tool_catalogue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

TEST(BrowserToolCatalogue, TwelveToolsWithTheirArgumentsInOrder) {
  const json current = {{"description", "Use the literal 'current'."}, {"enum", {"current"}}, {"type", "string"}};
  const struct {
    const char* name;
    json required;
    json properties;  // the argument names, each with its schema where it matters
  } expected[] = {
      {"browser_open", {"target"}, {{"target", nullptr}}},
      {"browser_open_external", {"target"}, {{"target", nullptr}}},
      {"browser_snapshot", {"target"}, {{"target", current}}},
      {"browser_click", {"selector"}, {{"selector", {{"type", "string"}}}}},
      {"browser_type", {"selector", "text"}, {{"selector", {{"type", "string"}}}, {"text", {{"type", "string"}}}}},
      {"browser_key", {"key"}, {{"key", {{"type", "string"}}}}},
      {"browser_move",
       {"target"},
       {{"selector", {{"type", "string"}}}, {"target", current}, {"x", {{"type", "number"}}}, {"y", {{"type", "number"}}}}},
      {"browser_scroll", {"target"}, {{"target", current}, {"x", {{"type", "number"}}}, {"y", {{"type", "number"}}}}},
      {"browser_resize", {"width", "height"}, {{"height", {{"type", "number"}}}, {"width", {{"type", "number"}}}}},
      {"browser_wait", {"milliseconds"}, {{"milliseconds", {{"maximum", 10000}, {"minimum", 0}, {"type", "number"}}}}},
      {"browser_console", {"target"}, {{"target", current}}},
      {"browser_close", {"target"}, {{"target", current}}},
  };
  const json tools = build_browser_mcp_tool_schemas();
  ASSERT_EQ(tools.size(), std::size(expected));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& tool = tools[i];
    const auto& want = expected[i];
    EXPECT_EQ(tool["name"], want.name);
    EXPECT_EQ(tool["name"], browser_tool_names[i]);
    EXPECT_TRUE(tool["description"].is_string() && !tool["description"].get<std::string>().empty()) << want.name;
    const auto& schema = tool["inputSchema"];
    EXPECT_EQ(schema.size(), 4U) << want.name;
    EXPECT_EQ(schema["type"], "object") << want.name;
    EXPECT_EQ(schema["additionalProperties"], false) << want.name;
    EXPECT_EQ(schema["required"], want.required) << want.name;
    ASSERT_EQ(schema["properties"].size(), want.properties.size()) << want.name;
    for (const auto& [key, property] : want.properties.items()) {
      ASSERT_TRUE(schema["properties"].contains(key)) << want.name << " " << key;
      if (!property.is_null()) {
        EXPECT_EQ(schema["properties"][key], property) << want.name << " " << key;
      }
    }
  }
  // The open tools take free text.
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["target"]["description"],
            "The literal 'preview', or an approved worktree file:// or localhost URL.");
  EXPECT_FALSE(tools[1]["inputSchema"]["properties"]["target"].contains("enum"));
  EXPECT_EQ(tools[11]["description"], "Close this agent's isolated browser session.");
}

TEST(BrowserToolCatalogue, WritesKeysInAscendingOrderAndTheSameEachTime) {
  const std::string text = build_browser_mcp_tool_schemas().dump();
  EXPECT_EQ(text, build_browser_mcp_tool_schemas().dump());
  EXPECT_TRUE(text.starts_with(R"([{"description":"Open Brindlemoor's built-in browser)"));
  EXPECT_NE(text.find(R"("inputSchema":{"additionalProperties":false,"properties":{"selector":{"type":"string"},)"
                      R"("target":{"description":"Use the literal 'current'.","enum":["current"],"type":"string"},)"
                      R"("x":{"type":"number"},"y":{"type":"number"}},"required":["target"],"type":"object"},)"
                      R"("name":"browser_move"})"),
            std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::agents
