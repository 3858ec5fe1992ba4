#include "workspaces/snapshot/task_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string written_text(const runs::AgentTask& task) {
  std::string text;
  support::JsonTextWriter out(text);
  write_agent_task_text(out, task);
  return text;
}

std::string tree_dump(const runs::AgentTask& task) {
  return write_agent_task<ordered_json>(task).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Bytes the escaping must get right: every control character, DEL, quotes
// and backslashes, ill-formed and cut-short UTF-8, and well-formed
// multi-byte characters beside them.
std::string awkward_text() {
  std::string text = "say \"hi\" \\ / ";
  for (char c = 0; c < 0x20; ++c) text += c;
  text += "\x7f caf\xc3\xa9 \xf0\x9f\x98\x80 \xff\xfe bad \xe2\x82 cut \xc0\xaf overlong \xed\xa0\x80 surrogate";
  return text;
}

events::CanonicalEvent event_with(json payload, std::int64_t sequence) {
  events::CanonicalEvent event;
  event.id = "event-" + std::to_string(sequence);
  event.run_id = "run-1";
  event.sequence = sequence;
  event.occurred_at = "2026-01-01T00:00:00.000Z";
  event.kind = events::CanonicalEventKind::ToolResult;
  event.payload = std::move(payload);
  return event;
}

runs::AgentRun awkward_run() {
  runs::AgentRun run;
  run.id = "run-1";
  run.task_id = "task-1";
  run.agent = agents::AgentKind::Claude;
  run.status = runs::AgentRunStatus::Failed;
  run.branch_name = awkward_text();
  run.applied_at = "2026-01-01T00:00:01.000Z";
  run.model = "";
  run.effort = awkward_text();
  run.unread = true;
  run.pid = -1;
  run.exit_code = std::numeric_limits<std::int64_t>::min();
  run.started_at = "2026-01-01T00:00:00.000Z";
  const std::vector<std::string> texts{awkward_text(), "", "\n", std::string("\0nul", 4)};
  std::int64_t sequence = 0;
  for (const auto& text : texts) {
    run.output.push_back(
        {"chunk-" + std::to_string(sequence), "2026-01-01T00:00:00.000Z", ++sequence, events::RunOutputStream::Stderr,
         text});
  }
  auto described = event_with(
      json{{"zeta", awkward_text()},
           {"alpha", json::array({1.5, -0.0, 1e300, -7, 18446744073709551615ULL, nullptr, true, json::object()})},
           {awkward_text(), {{"nested", json::array()}}}},
      std::numeric_limits<std::int64_t>::max());
  described.kind = events::CanonicalEventKind::AssistantDelta;
  described.turn_id = "turn-1";
  described.item_id = "";
  described.role = "assistant";
  described.title = awkward_text();
  described.text = awkward_text();
  described.status = "completed";
  run.events.push_back(std::move(described));
  // A payload that is not an object is answered as an empty one.
  run.events.push_back(event_with(json::array({1, 2}), 2));
  run.events.push_back(event_with(json(nullptr), 3));
  run.events.push_back(event_with(json::object(), 4));
  runs::KilnmarkVerification verification;
  verification.run_id = run.id;
  verification.status = runs::KilnmarkCheckStatus::Failed;
  verification.fingerprint = awkward_text();
  verification.checks.push_back({"lint", "Lint", "npm run lint", true, runs::KilnmarkCheckStatus::Failed,
                                 "2026-01-01T00:00:00.000Z", std::nullopt, 2, 1500, awkward_text()});
  verification.checks.push_back({"empty", "", "", false, runs::KilnmarkCheckStatus::NotRun, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, ""});
  run.verification = std::move(verification);
  return run;
}

runs::AgentTask task_with(std::vector<runs::AgentRun> task_runs) {
  runs::AgentTask task;
  task.id = "task-1";
  task.workspace_id = "workspace-1";
  task.prompt = awkward_text();
  task.status = runs::TaskStatus::Hibernated;
  task.created_at = "2026-01-01T00:00:00.000Z";
  task.updated_at = "2026-01-01T00:00:02.000Z";
  task.runs = std::move(task_runs);
  return task;
}

// The text is the ordered tree's dump, byte for byte, whatever the task holds.
TEST(TaskText, IsTheOrderedTreesDumpByteForByte) {
  runs::AgentRun bare;  // no output, events, verification or optional values
  runs::AgentTask team_task = task_with({awkward_run(), bare});
  team_task.team_run_id = "team-run-1";
  const std::vector<std::pair<const char*, runs::AgentTask>> cases{
      {"no runs", task_with({})},
      {"a bare run", task_with({bare})},
      {"awkward output, events and checks", task_with({awkward_run()})},
      {"runs of a team run", team_task},
  };
  for (const auto& [name, task] : cases) {
    const std::string text = written_text(task);
    EXPECT_EQ(text, tree_dump(task)) << name;
    EXPECT_TRUE(json::accept(text)) << name;
  }
}

// Each task is one value in a list: the writer puts commas between them.
TEST(TaskText, TasksInAListAreSeparated) {
  const std::vector<runs::AgentTask> tasks{task_with({}), task_with({awkward_run()})};
  std::string text;
  support::JsonTextWriter out(text);
  out.begin_array();
  ordered_json tree = ordered_json::array();
  for (const auto& task : tasks) {
    write_agent_task_text(out, task);
    tree.push_back(write_agent_task<ordered_json>(task));
  }
  out.end_array();
  EXPECT_EQ(text, tree.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

}  // namespace
}  // namespace brindlemoor::workspaces
