// What a page's Design Mode pick must look like before it is kept, and how
// the kept pick is written; and the two answers that lead to the page's
// isolated world.

#include "browser/design_mode/design_selection.hpp"
#include "browser/design_mode/design_world.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

json description() {
  return {{"className", "btn primary"},
          {"html", "<button id=\"target\">Go</button>"},
          {"id", "target"},
          {"rect", {{"height", 20}, {"width", 40.5}, {"x", 8}, {"y", -3}}},
          {"selector", "#target"},
          {"styles", {{"display", "inline-block"}, {"color", "rgb(0, 0, 0)"}}},
          {"tagName", "BUTTON"},
          {"text", "Go"}};
}

json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}
json without(json base, const std::string& key) {
  base.erase(key);
  return base;
}

TEST(DesignSelectionTest, AKeptPickIsWrittenInItsFixedOrder) {
  auto selection = read_design_description(description());
  ASSERT_TRUE(selection.has_value());
  selection->screenshot_data_url = "data:image/jpeg;base64,/9j/2Q==";
  const std::string expected =
      R"J({"className":"btn primary","html":"<button id=\"target\">Go</button>","id":"target",)J"
      R"J("rect":{"height":20.0,"width":40.5,"x":8.0,"y":-3.0},"selector":"#target",)J"
      R"J("styles":{"color":"rgb(0, 0, 0)","display":"inline-block"},"tagName":"button","text":"Go",)J"
      R"J("screenshotDataUrl":"data:image/jpeg;base64,/9j/2Q=="})J";
  EXPECT_EQ(design_selection_json(*selection).dump(), expected);
}

TEST(DesignSelectionTest, MalformedPicksAreRefused) {
  const struct {
    const char* why;
    json value;
  } cases[] = {
      {"not an object", true},
      {"a string", "#target"},
      {"no rect", without(description(), "rect")},
      {"rect null", with(description(), "rect", nullptr)},
      {"rect member null", with(description(), "rect", {{"height", 1}, {"width", 1}, {"x", nullptr}, {"y", 0}})},
      {"rect member text", with(description(), "rect", {{"height", 1}, {"width", "1"}, {"x", 0}, {"y", 0}})},
      {"styles not an object", with(description(), "styles", json::array())},
      {"empty selector", with(description(), "selector", "")},
      {"no tag name", without(description(), "tagName")},
      {"class name not text", with(description(), "className", 3)},
      {"text not text", with(description(), "text", json::object())},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_design_description(c.value).has_value()) << c.why;
}

TEST(DesignSelectionTest, PicksAreClippedInCharacters) {
  std::string long_id;
  for (int i = 0; i < 600; ++i) long_id += "\xC3\xA9";  // é, two bytes each
  json styles = json::object();
  for (int i = 0; i < 40; ++i) styles["p" + std::to_string(100 + i)] = std::string(600, 'v');
  styles["a-number"] = 3;
  styles[std::string(81, 'k')] = "too long a key";
  json page = description();
  page["id"] = long_id;
  page["styles"] = styles;
  page["rect"] = {{"height", -1}, {"width", 0}, {"x", 1.5}, {"y", 2}};
  page.erase("className");
  page["html"] = nullptr;
  page["tagName"] = "DIV";

  const auto selection = read_design_description(page);
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->id, long_id.substr(0, 1000));
  EXPECT_EQ(selection->class_name, "");
  EXPECT_EQ(selection->html, "");
  EXPECT_EQ(selection->tag_name, "div");
  EXPECT_EQ(selection->rect.height, 0);
  EXPECT_EQ(selection->rect.width, 0);
  ASSERT_EQ(selection->styles.size(), 32U);
  EXPECT_EQ(selection->styles.begin()->first, "p100");
  EXPECT_EQ(selection->styles.rbegin()->first, "p131");
  EXPECT_EQ(selection->styles.begin()->second.size(), 500U);
}

TEST(DesignWorldTest, FrameAndContextIdsMustBeWellFormed) {
  EXPECT_EQ(read_frame_tree_frame_id(json{{"frameTree", {{"frame", {{"id", "F1"}}}}}}), "F1");
  for (const json& answer : {json{{"frameTree", {{"frame", {{"id", ""}}}}}},
                             json{{"frameTree", {{"frame", {{"id", std::string(257, 'f')}}}}}},
                             json{{"frameTree", {{"frame", {{"id", 5}}}}}}, json{{"frameTree", "x"}}, json::array()}) {
    EXPECT_EQ(read_frame_tree_frame_id(answer), std::unexpected(DevToolsErrorKind::invalid_response)) << answer;
  }
  EXPECT_EQ(read_execution_context_id(json{{"executionContextId", 3}}), 3);
  for (const json& answer : {json{{"executionContextId", 0}}, json{{"executionContextId", -2}},
                             json{{"executionContextId", 1.5}}, json::object()}) {
    EXPECT_EQ(read_execution_context_id(answer), std::unexpected(DevToolsErrorKind::invalid_response)) << answer;
  }
}

}  // namespace
}  // namespace brindlemoor::browser
