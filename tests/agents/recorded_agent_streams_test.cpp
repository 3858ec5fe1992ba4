// What the real Pi, Droid, Copilot CLI and Cline printed for one turn, read by the
// marks their manifest rows declare: what a thread stores as the answer,
// what a run keeps, and how each tool call ended.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent_output/generic_record.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "fixtures/fake_agents.hpp"

namespace brindlemoor::agents {
namespace {

namespace provider = agent_output::provider;
using Texts = std::vector<std::string>;

const std::string answer = "The file is written, as you asked.";

struct Read {
  std::string streamed;  // every text a thread joins into its answer
  Texts messages;        // the non-empty closing messages a run keeps
  Texts users;
  Texts tools;  // "<id> <status>[ <reason>]"
};

Read read_transcript(AgentKind kind, const std::string& name, bool keeps_final_message) {
  const agent_output::GenericReading reading{agent_adapter_manifest_entry(kind).launch.stream, keeps_final_message};
  std::ifstream in(testing::fake_agent_script().parent_path() / name);
  Read read;
  for (std::string line; std::getline(in, line);) {
    auto record = agent_output::normalize_generic_record(line, reading);
    EXPECT_TRUE(record) << line;
    if (!record) continue;
    const auto& event = record->event;
    if (const auto* message = std::get_if<provider::AssistantMessage>(&event)) {
      read.streamed += message->text;
      if (!message->text.empty()) read.messages.push_back(message->text);
    } else if (const auto* delta = std::get_if<provider::AssistantDelta>(&event)) {
      read.streamed += delta->text;
    } else if (const auto* user = std::get_if<provider::UserMessage>(&event)) {
      read.users.push_back(user->text);
    } else if (const auto* started = std::get_if<provider::ToolStarted>(&event)) {
      read.tools.push_back(started->item_id.value_or("?") + " " + started->payload["status"].get<std::string>());
    } else if (const auto* result = std::get_if<provider::ToolResult>(&event)) {
      std::string shape = result->item_id.value_or("?") + " " + result->payload["status"].get<std::string>();
      if (result->payload.contains("error")) shape += " " + result->payload["error"].get<std::string>();
      read.tools.push_back(shape);
    }
  }
  return read;
}

TEST(RecordedAgentStreams, EachAgentsTurnReadsAsItRan) {
  const std::string rejected =
      "Error: Execute call rejected: missing required parameters \"riskLevelReason\", \"riskLevel\". Re-send the "
      "same command and include riskLevelReason (one sentence justifying the risk classification) followed by "
      "riskLevel (one of \"low\", \"medium\", \"high\").";
  const std::string denied =
      "Permission denied because no interactive user response was available. Retry in an interactive session so "
      "the user can approve it, or try an alternative that does not require this permission.";
  struct Case {
    AgentKind kind;
    std::string transcript;
    Texts users;
    Texts tools;
  };
  const std::vector<Case> cases{
      {AgentKind::Pi, "pi/turn.jsonl", {}, {"call_1 inProgress", "call_1 completed"}},
      {AgentKind::Droid,
       "droid/stream.jsonl",
       {"Create the file droid_one.txt"},
       {"call_5 inProgress", "call_5 completed"}},
      {AgentKind::Droid,
       "droid/failed_tool.jsonl",
       {"Create the file droid_two.txt"},
       {"call_7 inProgress", "call_7 failed " + rejected}},
      {AgentKind::Copilot,
       "copilot/denied_tool.jsonl",
       {"Create the file copilot_one.txt"},
       {"call_9 inProgress", "call_9 failed " + denied}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transcript);
    const auto thread = read_transcript(c.kind, c.transcript, false);
    EXPECT_EQ(thread.users, c.users);
    EXPECT_EQ(thread.tools, c.tools);
    const auto run = read_transcript(c.kind, c.transcript, true);
    EXPECT_EQ(run.messages, Texts{answer});
    EXPECT_EQ(run.tools, c.tools);
    if (agent_adapter_capabilities(c.kind).thread) {
      EXPECT_EQ(thread.streamed, answer);
    }
  }
}

// Cline gives a refused call's reason as the text of a JSON object; the run
// says the reason itself, and the answer streams as text it never repeats.
TEST(RecordedAgentStreams, ClinesRefusedEditSaysWhyInItsOwnWords) {
  const auto read = read_transcript(AgentKind::Cline, "cline/denied_tool.jsonl", true);
  EXPECT_EQ(read.tools,
            (Texts{"call_21 inProgress",
                   "call_21 failed Tool approval requires an interactive session, but this session is "
                   "non-interactive. -- NOT a tool or system failure. Clarify with user before proceeding."}));
  EXPECT_EQ(read.streamed, answer);
}

}  // namespace
}  // namespace brindlemoor::agents
