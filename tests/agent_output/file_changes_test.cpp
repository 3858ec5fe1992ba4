#include "agent_output/file_changes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;

json changes_of(const json& changes) {
  return normalize_file_changes({{"item", {{"changes", changes}}}}, "completed")["item"];
}

json one_change(const json& change) { return changes_of(json::array({change}))["changes"][0]; }

TEST(FileChanges, BoundsTheChangesList) {
  json seventy = json::array();
  for (int i = 0; i < 70; ++i) seventy.push_back({{"path", "f" + std::to_string(i)}});
  const auto bounded = changes_of(seventy);
  EXPECT_EQ(bounded["changes"].size(), 64u);
  EXPECT_EQ(bounded["changesTruncated"], true);
  seventy.erase(seventy.begin() + 64, seventy.end());
  EXPECT_FALSE(changes_of(seventy).contains("changesTruncated"));

  json holes = {{{"kind", "add"}}, {{"path", 5}}, {{"path", "kept"}}};
  EXPECT_EQ(changes_of(holes)["changes"].size(), 1u);
  EXPECT_EQ(normalize_file_changes({{"changes", {{{"path", "p"}}}}}, "inProgress"),
            json::parse(R"({"item":{"changes":[{"additions":null,"deletions":null,"kind":"update","path":"p"}],
                            "status":"inProgress","type":"fileChange"}})"));
}

TEST(FileChanges, AnItemWithoutAListIsTheOneFileItNames) {
  const auto changes = [](const json& item) {
    return normalize_file_changes({{"item", item}}, "completed")["item"]["changes"];
  };
  EXPECT_EQ(changes({{"type", "file-change"}, {"status", "failed"}, {"path", "a.rs"}}),
            json::parse(R"([{"additions":null,"deletions":null,"kind":"update","path":"a.rs"}])"));
  EXPECT_EQ(changes({{"changes", json::array()}, {"path", "a.rs"}}), json::array());
  EXPECT_EQ(changes({{"path", 5}}), json::array());
  EXPECT_EQ(changes({{"type", "file-change"}}), json::array());
}

TEST(FileChanges, NormalisesKinds) {
  const std::vector<std::pair<json, std::string>> cases = {
      {"CREATE", "add"}, {{{"type", "Remove"}}, "delete"},
      {7, "update"},     {"modify", "update"},
      {"new", "add"},    {"Rename", "rename"},
      {"move", "move"},  {"", "update"},
  };
  for (const auto& [kind, expected] : cases) EXPECT_EQ(normalize_change_kind(&kind), expected) << kind.dump();
  EXPECT_EQ(normalize_change_kind(nullptr), "update");
  const auto moved = one_change({{"path", "a"}, {"kind", {{"type", "update"}, {"move_path", "b.txt"}}}});
  EXPECT_EQ(moved["kind"], "update");
  EXPECT_EQ(moved["movePath"], "b.txt");
}

TEST(FileChanges, CountsDiffLines) {
  struct Case {
    const char* diff;
    const char* kind;
    std::uint64_t additions;
    std::uint64_t deletions;
  };
  const std::vector<Case> cases = {
      {"@@ -1 +1 @@\n-a\n+b", "update", 1, 1},
      {"@@ -1 +1 @@\r\n-a\r\n+b\r\n", "update", 1, 1},
      {"@@ -1 +1 @@\n-a\n+b\n--- a/two\n+++ b/two\n@@ -1 +1 @@\n+c", "update", 3, 2},
      {"diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c", "update", 1, 1},
      {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b", "update", 1, 1},
      {"@@ -x +1 @@\none\ntwo\n", "add", 3, 0},
      {"@@ -x +1 @@\none\ntwo\n", "update", 0, 0},
      {"gone\nlines\n", "delete", 0, 2},
      {"@@  -12,5\t+0,0 @@ header\n+x", "update", 1, 0},
  };
  for (const auto& c : cases) {
    const auto statistics = diff_statistics(c.diff, c.kind);
    EXPECT_EQ(statistics.additions, c.additions) << c.diff;
    EXPECT_EQ(statistics.deletions, c.deletions) << c.diff;
  }
  const auto entry = one_change({{"path", "a"}, {"diff", "@@ -1 +1 @@\n-a\n+b"}});
  EXPECT_EQ(entry["additions"], 1);
  EXPECT_EQ(entry["diffBytes"], 17);
  const auto big = one_change({{"path", "a"}, {"kind", "add"}, {"diff", std::string(2'000, 'd')}});
  EXPECT_EQ(big["diff"].get<std::string>().size(), 1'024u);
  EXPECT_EQ(big["diffBytes"], 2'000);
  EXPECT_EQ(big["diffTruncated"], true);
  EXPECT_EQ(big["additions"], 1);
}

TEST(FileChanges, RangesAndLineCounts) {
  for (const char* range : {"-1", "-12,5", "-0,0,x"}) EXPECT_TRUE(is_hunk_range(range, '-')) << range;
  for (const char* range : {"-", "-1,", "-a", "1", "+1"}) EXPECT_FALSE(is_hunk_range(range, '-')) << range;
  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("\n"), 1u);
  EXPECT_EQ(count_lines("a\nb"), 2u);
  EXPECT_EQ(count_lines("a\nb\n"), 2u);
}

}  // namespace
}  // namespace brindlemoor::agent_output
