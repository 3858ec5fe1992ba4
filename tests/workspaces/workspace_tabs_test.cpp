#include "workspaces/records/workspace_tabs.hpp"

#include <gtest/gtest.h>

#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;
using test::parse;

std::string tabs_failure(std::string_view text) {
  auto decoded = decode_workspace_tabs(parse(text));
  return decoded ? std::string("<decoded>") : decoded.error();
}

WorkspaceTab one_tab(std::string_view text) {
  auto decoded = decode_workspace_tabs(parse(std::string("[") + std::string(text) + "]"));
  EXPECT_TRUE(decoded) << text << ": " << (decoded ? "" : decoded.error());
  return decoded && decoded->size() == 1 ? decoded->front() : WorkspaceTab{};
}

TEST(WorkspaceTabs, DecodesEachKindWhateverTheKeyOrder) {
  EXPECT_TRUE(decode_workspace_tabs(json::array()).value().empty());

  const TerminalTab terminal{"t1", "tab", TerminalTabLayout::grid, "Terminals", {}, std::nullopt, std::nullopt};
  EXPECT_EQ(one_tab(R"({"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",
                        "terminals":[]})"),
            WorkspaceTab{terminal});
  EXPECT_EQ(one_tab(R"({"activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals","terminals":[],
                        "sizes":null,"viewMode":null,"type":"terminal"})"),
            WorkspaceTab{terminal});

  EXPECT_EQ(one_tab(R"({"type":"browser","id":"b","name":"Docs","url":"https://x","viewport":"tablet"})"),
            (WorkspaceTab{BrowserTab{"b", "Docs", "https://x", BrowserTabViewport::tablet}}));
  EXPECT_EQ(one_tab(R"({"type":"editor","id":"e","name":"a.txt","relativePath":"src/a.txt","viewMode":"split"})"),
            (WorkspaceTab{EditorTab{"e", "a.txt", "src/a.txt", std::nullopt, EditorTabViewMode::split}}));
  // A key written twice counts with its last value, the tag included.
  EXPECT_EQ(one_tab(R"({"type":"browser","id":"e","name":"first","name":"last","relativePath":"a",
                        "viewMode":"source","type":"editor"})"),
            (WorkspaceTab{EditorTab{"e", "last", "a", std::nullopt, EditorTabViewMode::source}}));
  EXPECT_EQ(one_tab(R"({"type":"result","id":"r","name":"Run","panel":"changes",
                        "reference":{"routineId":"ro","kind":"routine","routineRunId":null}})"),
            (WorkspaceTab{ResultTab{"r", "Run", ResultTabPanel::changes,
                                    WorkspaceResultReference{RoutineResultReference{"ro", std::nullopt}}}}));
}

TEST(WorkspaceTabs, RefusesTheWholeListWithTheReaderTexts) {
  const std::string browser = R"({"type":"browser","id":"b","name":"n","url":"u")";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"(["terminal"])", "invalid type: string \"terminal\", expected internally tagged enum WorkspaceTab"},
      {R"([{"id":"x","name":"n"}])", "missing field `type`"},
      {R"([{"type":"overview","id":"x","name":"n"}])",
       "unknown variant `overview`, expected one of `terminal`, `browser`, `editor`, `result`"},
      {R"([{"type":"Terminal"}])",
       "unknown variant `Terminal`, expected one of `terminal`, `browser`, `editor`, `result`"},
      {R"([{"type":0,"id":5}])", "invalid type: integer `0`, expected variant identifier"},
      {"[" + browser + R"(,"title":"t"}])", "unknown field `title`, expected one of `id`, `name`, `url`, `viewport`"},
      {"[" + browser + R"(,"layout":"grid"}])",
       "unknown field `layout`, expected one of `id`, `name`, `url`, `viewport`"},
      // Keys are visited in byte order: `id` is judged before `zz`, `aa` before `id`.
      {R"([{"type":"browser","id":1,"name":"n","url":"u","zz":0}])", "invalid type: integer `1`, expected a string"},
      {R"([{"type":"browser","id":1,"name":"n","url":"u","aa":0}])",
       "unknown field `aa`, expected one of `id`, `name`, `url`, `viewport`"},
      {R"([{"type":"browser","url":"u"}])", "missing field `id`"},
      {R"([{"type":"terminal","layout":"grid","name":"n","terminals":[]}])", "missing field `activeTerminalId`"},
      {R"([{"type":"terminal","activeTerminalId":"a","id":"t","layout":"grid","name":"n","terminals":[],
            "viewMode":"Threads"}])",
       "unknown variant `Threads`, expected `terminals` or `threads`"},
      {R"([{"type":"terminal","activeTerminalId":"a","id":"t","layout":null,"name":"n","terminals":[]}])",
       "invalid type: null, expected string or map"},
      {R"([{"type":"editor","id":"e","name":"n","relativePath":"a"}])", "missing field `viewMode`"},
      {R"([{"type":"result","id":"r","name":"n","reference":{"kind":"task","taskId":"x"}}])", "missing field `panel`"},
      {R"([{"type":"result","id":"r","name":"n","panel":"output"}])", "missing field `reference`"},
      // A bad third tab fails the list although the first two are good.
      {"[" + browser + "}," + browser + R"(},{"type":"browser"}])", "missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabs_failure(c.text), c.expected) << c.text;
}

TEST(WorkspaceResultReference, DecodesOneKindAndRefusesTheKeysOfAnother) {
  EXPECT_EQ(decode_workspace_result_reference(parse(R"({"taskId":"t","kind":"task"})")).value(),
            WorkspaceResultReference{TaskResultReference{"t"}});
  EXPECT_EQ(
      decode_workspace_result_reference(parse(R"({"kind":"routine","routineId":"r","routineRunId":"x"})")).value(),
      (WorkspaceResultReference{RoutineResultReference{"r", "x"}}));
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"kind":"swarm","taskId":"t"})", "unknown field `taskId`, expected `teamRunId`"},
      {R"({"kind":"thread","taskId":"t"})", "unknown field `taskId`, expected `threadId`"},
      {R"({"kind":"routine","routineId":"r","runId":"x"})",
       "unknown field `runId`, expected `routineId` or `routineRunId`"},
      {R"({"kind":"team-run","teamRunId":"t"})",
       "unknown variant `team-run`, expected one of `task`, `thread`, `swarm`, `routine`"},
      {R"({"taskId":"t"})", "missing field `kind`"},
      {R"({"kind":"thread"})", "missing field `threadId`"},
      {R"({"kind":null,"taskId":"t"})", "invalid type: null, expected variant identifier"},
      {R"("task")", "invalid type: string \"task\", expected internally tagged enum WorkspaceResultReference"},
      {R"({"kind":"routine","routineId":"r","routineRunId":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_workspace_result_reference(parse(c.text));
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.expected) << c.text;
  }
  // Inside a tab list the reference's failure is the list's.
  EXPECT_EQ(tabs_failure(R"([{"type":"result","id":"r","name":"n","panel":"output","reference":null}])"),
            "invalid type: null, expected internally tagged enum WorkspaceResultReference");
}

TEST(WorkspaceTabs, WritesTheTagFirstAsTextAndSortedAsAValue) {
  const WorkspaceTab terminal{
      TerminalTab{"t1",
                  "tab",
                  TerminalTabLayout::split_vertical,
                  "T",
                  {TerminalProfile{{}, {}, "t1", TerminalProfileKind::claude, {}, "Claude 1", {}, {}}},
                  TerminalGridSizes{{1}, {1}, std::nullopt},
                  TerminalTabViewMode::threads}};
  EXPECT_EQ(write_workspace_tab<json>(terminal).dump(),
            R"({"activeTerminalId":"t1","id":"tab","layout":"split-vertical","name":"T",)"
            R"("sizes":{"columns":[1.0],"rows":[1.0]},"terminals":[{"id":"t1","kind":"claude","name":"Claude 1"}],)"
            R"("type":"terminal","viewMode":"threads"})");
  EXPECT_EQ(write_workspace_tab<nlohmann::ordered_json>(terminal).dump(),
            R"({"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"split-vertical","name":"T",)"
            R"("terminals":[{"id":"t1","kind":"claude","name":"Claude 1"}],)"
            R"("sizes":{"columns":[1.0],"rows":[1.0]},"viewMode":"threads"})");

  const WorkspaceTab result{ResultTab{"r", "R", ResultTabPanel::thread,
                                      WorkspaceResultReference{RoutineResultReference{"ro", std::nullopt}}}};
  EXPECT_EQ(
      write_workspace_tab<nlohmann::ordered_json>(result).dump(),
      R"({"type":"result","id":"r","name":"R","panel":"thread","reference":{"kind":"routine","routineId":"ro"}})");
  const WorkspaceTab editor{EditorTab{"e", "E", "a.md", std::nullopt, EditorTabViewMode::preview}};
  const WorkspaceTab browser{BrowserTab{"b", "B", "u", std::nullopt}};
  EXPECT_EQ(write_workspace_tab<json>(editor).dump(),
            R"({"id":"e","name":"E","relativePath":"a.md","type":"editor","viewMode":"preview"})");
  EXPECT_EQ(write_workspace_tab<json>(browser).dump(), R"({"id":"b","name":"B","type":"browser","url":"u"})");

  const std::vector<WorkspaceTab> tabs{terminal, result, editor, browser};
  EXPECT_EQ(decode_workspace_tabs(write_workspace_tabs<json>(tabs)).value(), tabs);
  EXPECT_EQ(decode_workspace_tabs(json(write_workspace_tabs<nlohmann::ordered_json>(tabs))).value(), tabs);
}

}  // namespace
}  // namespace brindlemoor::workspaces
