#include "workspaces/records/workspace_summary.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;
using test::parse;

WorkspaceSummary sample_summary() {
  WorkspaceSummary summary;
  summary.active_tab_id = "tab";
  summary.branch = "main";
  summary.dirty_files = -3;
  summary.head_commit = "abc";
  summary.id = "w";
  summary.is_git_repository = true;
  summary.name = "W";
  summary.path = "/w";
  summary.tabs = {WorkspaceTab{BrowserTab{"tab", "B", "u", std::nullopt}}};
  return summary;
}

TEST(WorkspaceSummary, LeavesOutLayoutAndProjectButWritesNoRepositoryAsNull) {
  EXPECT_EQ(serialize_workspace_summary(sample_summary()).dump(),
            R"({"activeTabId":"tab","branch":"main","dirtyFiles":-3,"headCommit":"abc","id":"w",)"
            R"("isGitRepository":true,"name":"W","path":"/w","repositoryPath":null,)"
            R"("tabs":[{"id":"tab","name":"B","type":"browser","url":"u"}]})");
}

TEST(WorkspaceSummary, WritesPaneNodesTagFirstOnlyInTheTextForm) {
  auto summary = sample_summary();
  summary.project_id = "p";
  summary.repository_path = "/w";
  summary.pane_layout = WorkspacePaneLayout{"P", {WorkspacePaneLeaf{std::nullopt, "P", {"tab"}}}};
  const std::string layout_value = R"({"activePaneId":"P","root":{"activeTabId":null,"id":"P","tabIds":["tab"],)"
                                   R"("type":"leaf"}})";
  const std::string layout_text = R"({"activePaneId":"P","root":{"type":"leaf","activeTabId":null,"id":"P",)"
                                  R"("tabIds":["tab"]}})";
  const json value = serialize_workspace_summary(summary);
  EXPECT_EQ(value["paneLayout"].dump(), layout_value);
  EXPECT_EQ(value["projectId"], "p");
  const auto text = write_workspace_summary<nlohmann::ordered_json>(summary);
  EXPECT_EQ(text["paneLayout"].dump(), layout_text);

  EXPECT_EQ(decode_workspace_summary(value).value(), summary);
  EXPECT_EQ(decode_workspace_summary(json(text)).value(), summary);
}

TEST(WorkspaceSummary, TheTextWrittenStraightIsTheOrderedFormsDump) {
  std::vector<WorkspaceSummary> summaries{sample_summary()};
  auto full = sample_summary();
  full.project_id = "p";
  full.repository_path = "/w \"quoted\" \\ caf\xC3\xA9 \x01";
  full.name = "not UTF-8 \xFF\xC3";
  full.pane_layout = WorkspacePaneLayout{
      "P", {WorkspacePaneSplit{{WorkspacePaneNode{WorkspacePaneLeaf{"tab", "L", {"tab"}}},
                                WorkspacePaneNode{WorkspacePaneLeaf{std::nullopt, "R", {}}}},
                               WorkspacePaneDirection::vertical,
                               "S",
                               0.3}}};
  full.tabs.push_back(WorkspaceTab{EditorTab{"e", "E", "src/a.cpp", std::nullopt, EditorTabViewMode::split}});
  summaries.push_back(full);
  full.tabs.clear();
  full.dirty_files = std::numeric_limits<std::int64_t>::min();
  summaries.push_back(full);
  for (const auto& summary : summaries) {
    std::string text;
    support::JsonTextWriter out(text);
    write_workspace_summary_text(out, summary);
    EXPECT_EQ(text, write_workspace_summary<nlohmann::ordered_json>(summary).dump(
                        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
}

TEST(WorkspaceSummary, DecodesStrictlyWhatItNeedsAndPassesOverTheRest) {
  const std::string base =
      R"("branch":"main","dirtyFiles":9223372036854775807,"headCommit":"abc","id":"w","isGitRepository":false,)"
      R"("name":"W","path":"/w","tabs":[])";
  auto decoded = decode_workspace_summary(parse(R"({"activeTabId":"t",)" + base + R"(,"extra":1,"projectId":null})"));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->dirty_files, 9223372036854775807);
  EXPECT_FALSE(decoded->project_id);
  EXPECT_FALSE(decoded->pane_layout);

  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"activeTabId":null,)" + base + "}", "invalid type: null, expected a string"},
      {"{" + base + "}", "missing field `activeTabId`"},
      {R"({"activeTabId":"t",)" + base + R"(,"dirtyFiles":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"activeTabId":"t",)" + base + R"(,"dirtyFiles":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"activeTabId":"t",)" + base + R"(,"isGitRepository":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"activeTabId":"t",)" + base + R"(,"tabs":[{"type":"browser","id":"b","name":"n","url":"u","title":"x"}]})",
       "unknown field `title`, expected one of `id`, `name`, `url`, `viewport`"},
      {R"({"activeTabId":"t",)" + base + R"(,"paneLayout":{"activePaneId":"P"}})", "missing field `root`"},
      {R"(["t","main",0,"abc","w",true,"W",null,"/w",null,null])",
       "invalid length 11, expected struct WorkspaceSummary with 12 elements"},
      {R"("w")", "invalid type: string \"w\", expected struct WorkspaceSummary"},
  };
  for (const auto& c : cases) {
    auto failed = decode_workspace_summary(parse(c.text));
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error(), c.expected) << c.text;
  }
  auto positional = decode_workspace_summary(parse(R"(["t","main",0,"abc","w",true,"W",null,"/w",null,null,[]])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->name, "W");
}

}  // namespace
}  // namespace brindlemoor::workspaces
