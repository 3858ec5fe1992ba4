#include "browser/common/devtools_command.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

TEST(DevToolsCommand, EachCommandIsOneMethodWithItsParams) {
  using namespace devtools;
  const struct {
    DevToolsCommand command;
    std::string method;
    json params;
  } cases[] = {
      {make_evaluate_command("1+1"), "Runtime.evaluate",
       {{"expression", "1+1"}, {"awaitPromise", false}, {"returnByValue", true}}},
      {make_evaluate_command("x", 7, true), "Runtime.evaluate",
       {{"expression", "x"}, {"awaitPromise", true}, {"returnByValue", true}, {"contextId", 7}}},
      {Key{false, "Enter"}, "Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", "Enter"}}},
      {Reload{}, "Page.reload", {{"ignoreCache", false}}},
      {NavigationHistory{}, "Page.getNavigationHistory", json::object()},
      {Screenshot{70}, "Page.captureScreenshot",
       {{"format", "jpeg"}, {"quality", 70}, {"fromSurface", true}, {"captureBeyondViewport", false}}},
      {Mouse{MouseKind::wheel, 0, 120}, "Input.dispatchMouseEvent",
       {{"type", "mouseWheel"}, {"x", 0}, {"y", 0}, {"deltaX", 0.0}, {"deltaY", 120.0}}},
      {Mouse{MouseKind::pressed, std::numeric_limits<double>::infinity(), 2}, "Input.dispatchMouseEvent",
       {{"type", "mousePressed"}, {"x", nullptr}, {"y", 2.0}, {"button", "left"}, {"clickCount", 1}}},
  };
  for (const auto& c : cases) {
    const auto [method, params] = build_devtools_call(c.command);
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(params, c.params) << c.method;
  }
}

TEST(DevToolsCommand, ReadsTheValueOfAnEvaluation) {
  EXPECT_EQ(read_evaluate_value(json::parse(R"({"result":{"type":"string","value":"complete"}})")), json("complete"));
  EXPECT_EQ(read_evaluate_value(json::parse(R"({"result":{"result":{"value":3}}})")), json(3));
  EXPECT_EQ(read_evaluate_value(json::parse(R"({"result":{"type":"object","value":null}})")), json(nullptr));
  for (const char* text : {R"({"result":{"type":"object","subtype":"error"},"exceptionDetails":{}})", R"({"result":1})",
                           R"([])"}) {
    EXPECT_EQ(read_evaluate_value(json::parse(text)), std::unexpected(DevToolsErrorKind::invalid_response)) << text;
  }
  EXPECT_EQ(devtools_error(DevToolsErrorKind::timeout),
            (ipc::CommandError{"cdp_timeout", "The browser operation could not be completed."}));
}

}  // namespace
}  // namespace brindlemoor::browser
