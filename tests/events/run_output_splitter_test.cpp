#include "events/run_output_splitter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brindlemoor::events {
namespace {

using agents::AgentKind;

// "kind:title" of each event, the compact picture the cases compare.
std::vector<std::string> shapes(const std::vector<CanonicalEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    out.push_back(std::string(canonical_event_kind_name(event.kind)) + ":" + event.title.value_or(""));
  }
  return out;
}

struct Split {
  std::vector<CanonicalEvent> events;
  RunOutputSplitter splitter;
};

Split split(AgentKind agent, std::string pending) {
  Split out;
  out.splitter.agent = agent;
  out.splitter.pending = std::move(pending);
  out.events = normalize_run_output(out.splitter, "r1", "2025-03-01T12:00:00.123Z");
  return out;
}

TEST(RunOutputSplitter, CutsRecordsAndLinesAndKeepsWhatIsIncomplete) {
  struct Case {
    const char* name;
    std::string pending;
    std::vector<std::string> events;
    std::string left;
  };
  const std::vector<Case> cases{
      {"half a second record stays", R"({"a":1} {"b":)", {"runtime:Provider event"}, R"({"b":)"},
      {"brackets and escaped quotes in strings", R"({"t":"a}b\"c{]"})", {"runtime:Provider event"}, ""},
      {"a bracketed line that is no JSON",
       "[INFO] ready\n",
       {"runtime:Output unavailable", "assistant-message:Agent response"},
       ""},
      {"plain text waits for its line feed", "  plain", {}, "plain"},
      {"raw line feeds inside a string", "{\"t\":\"a\nb\"}", {"runtime:Provider event"}, ""},
      {"two records on one line", R"({"a":1}{"b":2})", {"runtime:Provider event", "runtime:Provider event"}, ""},
      {"a mismatched bracket ends the record",
       R"({"a":[1} {"b":2})",
       {"runtime:Output unavailable", "runtime:Provider event"},
       ""},
      {"white space only", " \n\t\u3000", {}, ""},
  };
  for (const auto& c : cases) {
    const auto result = split(AgentKind::Codex, c.pending);
    EXPECT_EQ(shapes(result.events), c.events) << c.name;
    EXPECT_EQ(result.splitter.pending, c.left) << c.name;
  }
}

TEST(RunOutputSplitter, EveryEventCarriesTheRunAndTheBatchTime) {
  const auto result = split(AgentKind::Gemini, "{\"a\":1}\nhello\n");
  ASSERT_EQ(result.events.size(), 2U);
  for (const auto& event : result.events) {
    EXPECT_EQ(event.run_id, "r1");
    EXPECT_EQ(event.occurred_at, "2025-03-01T12:00:00.123Z");
  }
  EXPECT_EQ(*result.events[1].text, "hello");
}

TEST(RunOutputSplitter, AHalfRecordCompletesWithTheNextCall) {
  RunOutputSplitter splitter;
  splitter.agent = AgentKind::Codex;
  splitter.pending = R"({"a":1}{"b":[1,)";
  EXPECT_EQ(normalize_run_output(splitter, "r1", "T").size(), 1U);
  splitter.pending += "2]}\n";
  EXPECT_EQ(normalize_run_output(splitter, "r1", "T").size(), 1U);
  EXPECT_EQ(splitter.pending, "");
}

TEST(RunOutputSplitter, NotesProviderErrors) {
  struct Case {
    const char* record;
    bool flagged;
  };
  for (const auto& [record, flagged] :
       {Case{R"({"type":"Turn-Failed"})", true}, Case{R"({"type":"result","error":false})", true},
        Case{R"({"type":"result","is_error":false})", false}}) {
    EXPECT_EQ(split(AgentKind::Gemini, record).splitter.provider_error, flagged) << record;
  }
}

// The tool calls come from the records as the splitter cuts them, whatever
// the program of the run and however the record is laid out.
TEST(RunOutputSplitter, FinishesToolCallsFromTheRecordsItReads) {
  const std::string announce =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"a"}}]}})";
  const std::string result = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})";
  const std::string codex = R"({"type":"item.completed","item":{"id":"i1","type":"command_execution","command":"ls"}})";
  // Its event holds only the clipped text of the record, not its blocks.
  const std::string long_result = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1",)"
                                  R"("content":")" + std::string(200'000, 'x') + R"("}]}})";
  struct Case {
    const char* name;
    AgentKind agent;
    std::string pending;
    std::vector<std::string> tools;
  };
  const std::vector<Case> cases{
      {"one record a line", AgentKind::Claude, announce + "\n" + result + "\n", {"read a"}},
      {"two records on one line", AgentKind::Claude, announce + result, {"read a"}},
      {"a record laid over lines",
       AgentKind::Claude,
       announce + "\n{\"type\":\"user\",\n\"message\":" + result.substr(result.find("{\"content\"")),
       {"read a"}},
      {"a result never announced", AgentKind::Claude, result, {}},
      {"a result too long for its event", AgentKind::Claude, announce + long_result, {"read a"}},
      {"another program's format", AgentKind::Claude, codex, {"command ls"}},
      {"a Codex run", AgentKind::Codex, codex + "\n" + codex + "\n", {"command ls"}},
  };
  for (const auto& c : cases) {
    auto out = split(c.agent, c.pending);
    std::vector<std::string> tools;
    for (const auto& tool : out.splitter.finished_tools) {
      tools.push_back(tool.tool + " " + tool.file_path.value_or(tool.command.value_or("")));
    }
    EXPECT_EQ(tools, c.tools) << c.name;
  }
  RunOutputSplitter halves;
  halves.agent = AgentKind::Claude;
  halves.pending = announce + "\n" + result.substr(0, 30);
  static_cast<void>(normalize_run_output(halves, "r1", "T"));
  EXPECT_TRUE(halves.finished_tools.empty());
  halves.pending += result.substr(30);
  static_cast<void>(normalize_run_output(halves, "r1", "T"));
  ASSERT_EQ(halves.finished_tools.size(), 1U);
  EXPECT_EQ(halves.finished_tools[0].title, "Read file");
}

TEST(RunOutputSplitter, ClaudeStreamedTextIsADelta) {
  const std::string lines =
      R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"msg_1"}}})"
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}}})"
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})";
  const auto result = split(AgentKind::Claude, lines);
  ASSERT_EQ(result.events.size(), 3U);
  EXPECT_EQ(canonical_event_kind_name(result.events[1].kind), "assistant-delta");
  EXPECT_EQ(*result.events[1].text, "Hel");
  EXPECT_EQ(*result.events[1].item_id, "msg_1:0");
  EXPECT_EQ(canonical_event_kind_name(result.events[2].kind), "tool-started");
  EXPECT_EQ(result.splitter.claude_streams.size(), 1U);
}

TEST(RunOutputSplitter, ARefusedClaudeLineIsUnavailableOutput) {
  // Valid JSON that the Claude reader refuses: a line that reads as blank.
  EXPECT_EQ(shapes(split(AgentKind::Claude, R"(["a"])").events).size(), 1U);
  const auto result = split(AgentKind::Claude, R"({"type":"system","subtype":"init","session_id":"s1"})");
  EXPECT_EQ(shapes(result.events), std::vector<std::string>{"runtime:Provider session"});
}

TEST(RunOutputSplitter, RecordsAreRedactedBeforeTheNormaliser) {
  const auto result = split(AgentKind::Gemini, R"({"type":"mystery","api_key":"sk-secret","n":1})");
  ASSERT_EQ(result.events.size(), 1U);
  EXPECT_EQ(result.events[0].payload.dump().find("sk-secret"), std::string::npos) << result.events[0].payload.dump();
}

TEST(RunOutputSplitter, EachAgentKindTakesItsPath) {
  struct Case {
    AgentKind agent;
    const char* record;
    const char* kind;
  };
  const std::vector<Case> cases{
      {AgentKind::Codex, R"({"method":"item/agentMessage/delta","params":{"itemId":"i1","delta":"hi"}})",
       "assistant-message"},
      {AgentKind::Codex, R"({"unknown":"shape"})", "runtime"},
      {AgentKind::Opencode, R"({"type":"text","part":{"id":"p1","text":"hi"}})", "assistant-delta"},
      {AgentKind::Goose, R"({"type":"message","message":{"role":"assistant","content":[{"type":"text","text":"hi"}]}})",
       "assistant-delta"},
      {AgentKind::Goose, R"({"type":"assistant","text":"via the generic path"})", "assistant-message"},
      {AgentKind::Amp, R"({"type":"assistant","text":"hi"})", "assistant-message"},
  };
  for (const auto& c : cases) {
    const auto result = split(c.agent, c.record);
    ASSERT_EQ(result.events.size(), 1U) << c.record;
    EXPECT_EQ(canonical_event_kind_name(result.events[0].kind), c.kind) << c.record;
  }
}

// Copilot CLI as it really ran without full access: its write was denied and
// it still said that the file is written. The run tells why nothing changed.
TEST(RunOutputSplitter, ARefusedToolSaysWhyInTheRun) {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const auto root = fixtures != nullptr ? std::filesystem::path(fixtures)
                                        : std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  std::ifstream in(root / "agents" / "copilot" / "denied_tool.jsonl");
  const std::string transcript{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(transcript.empty());

  const auto result = split(AgentKind::Copilot, transcript);
  std::vector<const CanonicalEvent*> ended;
  for (const auto& event : result.events) {
    if (event.kind == CanonicalEventKind::ToolResult) ended.push_back(&event);
  }
  ASSERT_EQ(ended.size(), 1U);
  EXPECT_EQ(ended[0]->item_id, "call_9");
  EXPECT_EQ(ended[0]->status, "failed");
  EXPECT_EQ(ended[0]->text,
            "Permission denied because no interactive user response was available. Retry in an interactive session "
            "so the user can approve it, or try an alternative that does not require this permission.");
  EXPECT_FALSE(result.splitter.provider_error);
}

TEST(RunOutputSplitter, RecordEndsAtTheBalancingBracket) {
  EXPECT_EQ(json_record_length(R"({"a":"}"}x)"), 9U);
  EXPECT_EQ(json_record_length(R"([[1],[2]]])"), 9U);
  EXPECT_EQ(json_record_length(R"({"a":[})"), 7U);
  EXPECT_EQ(json_record_length(R"({"a":"\"})"), 0U);
  EXPECT_EQ(json_record_length("{]"), 2U);
  // Brackets, quotes and escapes on either side of every place in a block
  // of the scan: strings of 0 to 33 bytes before them.
  for (std::size_t length = 0; length < 34; ++length) {
    const std::string filler(length, 'x');
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {R"({")" + filler + R"(}"}x)", length + 5},
        {R"({")" + filler + R"(\"]"}x)", length + 7},
        {R"({")" + filler + R"(\\"}x)", length + 6},
        {R"([")" + filler + R"(",{"a":[]}]x)", length + 13},
        {R"({")" + filler + R"(\)", 0},
        {R"({")" + filler + "\"", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_record_length(text), expected) << text;
  }
}

}  // namespace
}  // namespace brindlemoor::events
