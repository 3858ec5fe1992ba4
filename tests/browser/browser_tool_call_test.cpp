#include "browser/bridge/browser_tool_call.hpp"

#include "agents/mcp/browser_tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

// The message of a refused call, or "" when it passes.
std::string outcome(const json& params) {
  const auto tool = parse_browser_tool_call(&params);
  return tool ? "" : std::string(tool.error());
}

json call(std::string_view name, json arguments) { return {{"name", name}, {"arguments", std::move(arguments)}}; }

TEST(BrowserToolCall, EachToolTakesItsOwnArgumentsWithinTheirRules) {
  const std::string long_text(65'536, 'a');
  struct Case {
    json params;
    std::string_view expected;
  };
  const Case cases[] = {
      // Passing calls, at the edges of their rules.
      {call("browser_open", {{"target", "preview"}}), ""},
      {call("browser_open_external", {{"target", "http://localhost:5173/"}}), ""},
      {call("browser_open", {{"target", std::string(8000, 'u')}}), ""},
      {call("browser_snapshot", {{"target", "current"}}), ""},
      {call("browser_resize", {{"width", 3840.0}, {"height", 600}}), ""},
      {call("browser_resize", {{"width", 1}, {"height", 1}}), ""},
      {call("browser_wait", {{"milliseconds", 10'000}}), ""},
      {call("browser_wait", {{"milliseconds", 0}}), ""},
      {call("browser_type", {{"selector", "#q"}, {"text", long_text}}), ""},
      {call("browser_type", {{"selector", std::string(2000, 's')}, {"text", "\xC3\xA9" + std::string(65'535, 'a')}}),
       ""},
      {call("browser_key", {{"key", std::string(128, 'k')}}), ""},
      {call("browser_move", {{"target", "current"}, {"x", -20'000}, {"y", 20'000.0}}), ""},
      {call("browser_move", {{"target", "current"}, {"selector", "a"}}), ""},
      {call("browser_scroll", {{"target", "current"}, {"y", 0.5}}), ""},
      {{{"name", "browser_console"}, {"arguments", {{"target", "current"}}}, {"_meta", {{"progressToken", 1}}}}, ""},
      // The shape of the call.
      {json::array(), "Invalid tool call."},
      {{{"name", "browser_close"}, {"extra", 1}}, "Invalid tool call."},
      {{{"name", "browser_close"}, {"_meta", "x"}}, "Invalid tool metadata."},
      {{{"name", "browser_close"}, {"_meta", {{"blob", std::string(16'384, 'm')}}}}, "Invalid tool metadata."},
      // {"blob":"…"} of exactly 16,384 bytes passes on to the arguments.
      {{{"name", "browser_close"}, {"_meta", {{"blob", std::string(16'373, 'm')}}}}, "Missing required tool argument."},
      {{{"arguments", json::object()}}, "Invalid tool name."},
      {{{"name", 7}}, "Invalid tool name."},
      {{{"name", "browser_fly"}}, "Unknown Brindlemoor browser tool."},
      {{{"name", "browser_close"}, {"arguments", json::array()}}, "Invalid tool arguments."},
      // Argument names.
      {call("browser_click", {{"selector", "a"}, {"target", "current"}}), "Invalid tool arguments."},
      {{{"name", "browser_snapshot"}}, "Missing required tool argument."},
      {call("browser_resize", {{"width", 800}}), "Missing required tool argument."},
      {call("browser_type", {{"selector", "a"}}), "Missing required tool argument."},
      // Text values.
      {call("browser_snapshot", {{"target", "preview"}}), "Invalid tool argument value."},
      {call("browser_snapshot", {{"target", 1}}), "Invalid tool argument type."},
      {call("browser_open", {{"target", ""}}), "Invalid tool argument value."},
      {call("browser_open", {{"target", std::string(8001, 'u')}}), "Invalid tool argument value."},
      {call("browser_open", {{"target", std::string("a\0b", 3)}}), "Invalid tool argument value."},
      {call("browser_type", {{"selector", "#q"}, {"text", long_text + "a"}}), "Invalid tool argument value."},
      {call("browser_type", {{"selector", "#q"}, {"text", ""}}), "Invalid tool argument value."},
      {call("browser_type", {{"selector", std::string(2001, 's')}, {"text", "a"}}), "Invalid tool argument value."},
      {call("browser_type", {{"selector", true}, {"text", 5}}), "Invalid tool argument type."},
      {call("browser_key", {{"key", std::string(129, 'k')}}), "Invalid tool argument value."},
      // Numbers.
      {call("browser_resize", {{"width", 3841}, {"height", 600}}), "Invalid viewport size."},
      {call("browser_resize", {{"width", 0.5}, {"height", 600}}), "Invalid viewport size."},
      {call("browser_resize", {{"width", 25'000}, {"height", 600}}), "Invalid numeric tool argument."},
      {call("browser_resize", {{"width", "800"}, {"height", 600}}), "Invalid numeric tool argument."},
      {call("browser_resize", {{"width", 800}, {"height", 0}}), "Invalid viewport size."},
      {call("browser_wait", {{"milliseconds", 10'001}}), "Invalid wait duration."},
      {call("browser_wait", {{"milliseconds", -1}}), "Invalid wait duration."},
      {call("browser_scroll", {{"target", "current"}, {"x", 20'000.5}}), "Invalid numeric tool argument."},
      // The first failure in the fixed order wins.
      {call("browser_move", {{"target", "page"}, {"selector", ""}, {"x", 1e9}}), "Invalid tool argument value."},
      {call("browser_move", {{"target", "current"}, {"selector", 3}, {"x", 1e9}}), "Invalid tool argument type."},
      {call("browser_resize", {{"width", 0.5}, {"height", 25'000}}), "Invalid viewport size."},
      {call("browser_resize", {{"height", 0.5}, {"width", 25'000}}), "Invalid numeric tool argument."},
  };
  for (const auto& [params, expected] : cases) {
    EXPECT_EQ(outcome(params), expected) << params.dump().substr(0, 200);
  }
}

TEST(BrowserToolCall, KeepsTheArgumentsAsGivenAndKnowsEveryAnnouncedTool) {
  const json params = call("browser_move", {{"target", "current"}, {"x", 12.25}, {"y", 3}});
  const auto tool = parse_browser_tool_call(&params);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->name, "browser_move");
  EXPECT_EQ(tool->arguments, params["arguments"]);

  EXPECT_EQ(parse_browser_tool_call(nullptr).error(), "Invalid tool call.");
  const json without_arguments = {{"name", "browser_key"}};
  EXPECT_EQ(parse_browser_tool_call(&without_arguments).error(), "Missing required tool argument.");

  // Every tool the server announces is one it accepts calls for.
  for (const auto& definition : agents::build_browser_mcp_tool_schemas()) {
    const json named = {{"name", definition["name"]}, {"arguments", json::object()}};
    const auto refused = parse_browser_tool_call(&named);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Missing required tool argument.") << definition["name"];
  }
}

}  // namespace
}  // namespace brindlemoor::browser
