#include "workspaces/records/pane_layout.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;

using test::parse;

std::string decode_failure(std::string_view text) {
  auto decoded = decode_workspace_pane_layout(parse(text));
  return decoded ? std::string("<decoded>") : decoded.error();
}

WorkspacePaneNode leaf(std::string id, std::vector<std::string> tab_ids, std::optional<std::string> active = {}) {
  return {WorkspacePaneLeaf{std::move(active), std::move(id), std::move(tab_ids)}};
}

WorkspacePaneNode split(std::string id, WorkspacePaneDirection direction, double ratio, WorkspacePaneNode first,
                        WorkspacePaneNode second) {
  return {WorkspacePaneSplit{{std::move(first), std::move(second)}, direction, std::move(id), ratio}};
}

TEST(WorkspacePaneLayout, DecodesWhatTheFrontEndAndOlderRowsWrite) {
  using enum WorkspacePaneDirection;
  struct Case {
    const char* name;
    const char* text;
    WorkspacePaneLayout expected;
  };
  const Case cases[] = {
      {"a new workspace's single leaf",
       R"({"activePaneId":"P","root":{"type":"leaf","id":"P","tabIds":["T"],"activeTabId":"T"}})",
       {"P", leaf("P", {"T"}, "T")}},
      {"a leaf without an active tab",
       R"({"activePaneId":"P","root":{"id":"P","tabIds":[],"type":"leaf"}})",
       {"P", leaf("P", {})}},
      {"a leaf whose active tab is null",
       R"({"activePaneId":"P","root":{"activeTabId":null,"id":"P","tabIds":[],"type":"leaf"}})",
       {"P", leaf("P", {})}},
      {"a leaf with the keys of a split too",
       R"({"activePaneId":"P","root":{"type":"leaf","id":"P","tabIds":["T"],"children":[],"direction":"up","ratio":"x"}})",
       {"P", leaf("P", {"T"})}},
      {"a split of two leaves, ratio an integer",
       R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":1,
           "children":[{"type":"leaf","id":"a","tabIds":[]},{"type":"leaf","id":"b","tabIds":["t"]}]}})",
       {"a", split("s", vertical, 1.0, leaf("a", {}), leaf("b", {"t"}))}},
      {"a split nested in a split, ratios kept outside 0..1",
       R"({"activePaneId":"c","root":{"type":"split","id":"s","direction":"horizontal","ratio":1.5,"children":[
           {"type":"leaf","id":"a","tabIds":[]},
           {"type":"split","id":"t","direction":"vertical","ratio":-0.2,
            "children":[{"type":"leaf","id":"b","tabIds":[]},{"type":"leaf","id":"c","tabIds":[]}]}]}})",
       {"c", split("s", horizontal, 1.5, leaf("a", {}), split("t", vertical, -0.2, leaf("b", {}), leaf("c", {})))}},
      {"an active pane that names no pane, and an extra key",
       R"({"activePaneId":"nowhere","extra":{"any":[1]},"root":{"type":"leaf","id":"P","tabIds":[]}})",
       {"nowhere", leaf("P", {})}},
      {"root given twice",
       R"({"activePaneId":"P","root":{"type":"leaf","id":"old","tabIds":[]},"root":{"type":"leaf","id":"P","tabIds":[]}})",
       {"P", leaf("P", {})}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_workspace_pane_layout(parse(c.text));
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    ASSERT_TRUE(decoded->has_value()) << c.name;
    EXPECT_EQ(**decoded, c.expected) << c.name;
  }
}

TEST(WorkspacePaneLayout, NullMeansNoLayout) {
  auto decoded = decode_workspace_pane_layout(json(nullptr));
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->has_value());
}

TEST(WorkspacePaneLayout, RefusesMalformedLayoutsWithTheReaderTexts) {
  const std::string a_leaf = R"({"type":"leaf","id":"a","tabIds":[]})";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("layout")", "invalid type: string \"layout\", expected struct WorkspacePaneLayout"},
      {R"({"root":)" + a_leaf + "}", "missing field `activePaneId`"},
      {R"({"activePaneId":"a"})", "missing field `root`"},
      {R"({"activePaneId":"a","root":null})", "invalid type: null, expected internally tagged enum WorkspacePaneNode"},
      {R"({"activePaneId":"a","root":{"id":"a","tabIds":[]}})", "missing field `type`"},
      {R"({"activePaneId":"a","root":{"type":"Leaf","id":"a","tabIds":[]}})",
       "unknown variant `Leaf`, expected `leaf` or `split`"},
      {R"({"activePaneId":"a","root":{"type":0,"id":"a","tabIds":[]}})",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"activePaneId":"a","root":{"type":"leaf","id":"a"}})", "missing field `tabIds`"},
      {R"({"activePaneId":"a","root":{"type":"leaf","id":"a","tabIds":["t",1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"Vertical","ratio":0.5,"children":[)" +
           a_leaf + "," + a_leaf + "]}}",
       "unknown variant `Vertical`, expected `horizontal` or `vertical`"},
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":null,"children":[)" +
           a_leaf + "," + a_leaf + "]}}",
       "invalid type: null, expected f64"},
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":0.5,"children":[)" +
           a_leaf + "]}}",
       "invalid length 1, expected an array of length 2"},
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":0.5,"children":[)" +
           a_leaf + "," + a_leaf + "," + a_leaf + "]}}",
       "invalid length 3, expected an array of length 2"},
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":0.5,"children":{}}})",
       "invalid type: map, expected an array of length 2"},
      // A fault deep in the tree fails the whole layout.
      {R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"vertical","ratio":0.5,"children":[)" +
           a_leaf + R"(,{"type":"leaf","tabIds":[]}]}})",
       "missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_failure(c.text), c.expected) << c.text;
}

TEST(WorkspacePaneLayout, WritesEveryKeyAndReadsBackTheSameTree) {
  const WorkspacePaneLayout layout{
      "b", split("s", WorkspacePaneDirection::vertical, 0.25, leaf("a", {}), leaf("b", {"t", "u"}, "t"))};
  const json written = pane_layout_to_json(layout);
  EXPECT_EQ(written.dump(),
            R"({"activePaneId":"b","root":{"children":[{"activeTabId":null,"id":"a","tabIds":[],"type":"leaf"},)"
            R"({"activeTabId":"t","id":"b","tabIds":["t","u"],"type":"leaf"}],)"
            R"("direction":"vertical","id":"s","ratio":0.25,"type":"split"}})");
  auto read_back = decode_workspace_pane_layout(written);
  ASSERT_TRUE(read_back && read_back->has_value());
  EXPECT_EQ(**read_back, layout);
}

TEST(WorkspacePaneNode, DecodesOnItsOwn) {
  auto node = decode_workspace_pane_node(parse(R"({"tabIds":["x"],"id":"n","type":"leaf"})"));
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, leaf("n", {"x"}));
  auto text = decode_workspace_pane_node(json("leaf"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "invalid type: string \"leaf\", expected internally tagged enum WorkspacePaneNode");
}

}  // namespace
}  // namespace brindlemoor::workspaces
