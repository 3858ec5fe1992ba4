#include "events/run_batch_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "events/canonical_event.hpp"
#include "events_database.hpp"

namespace brindlemoor::events {
namespace {

using RunBatchWriterTest = test::EventsDatabase;

std::vector<CanonicalEvent> deltas(int count) {
  std::vector<CanonicalEvent> events;
  for (int i = 0; i < count; ++i) {
    auto event = new_canonical_event("r1", "2025-03-01T12:00:00.123Z", CanonicalEventKind::AssistantDelta);
    event.text = std::to_string(i);
    events.push_back(std::move(event));
  }
  return events;
}

BlackboxRecord tool_record(std::string type) {
  return {.type = std::move(type),
          .source = "orchestrator",
          .summary = "Tool finished",
          .fields = {{"status", "completed"}}};
}

// Each read's output, events and tool rows land together; a read the
// database refuses as a whole (events another writer numbered in the way)
// is stored part by part, and the writers go on from what is stored.
TEST_F(RunBatchWriterTest, StoresAReadWholeOrElsePartByPart) {
  EventCorrelation correlation;
  correlation.run_id = "r1";
  correlation.workspace_id = "ws";
  RunBatchWriter writer(database());
  auto first = deltas(2);
  std::vector<BlackboxRecord> tools;
  tools.push_back(tool_record("agent.tool.completed"));
  tools.push_back(tool_record("Not A Type"));
  writer.write({.run_id = "r1",
                .occurred_at = "T1",
                .output = {"a\n", "b\n"},
                .events = first,
                .correlation = &correlation,
                .blackbox = std::move(tools)});

  RunEventWriter other(database());
  ASSERT_EQ(other.append(deltas(1)).back()->sequence, 3);

  auto second = deltas(2);
  tools.clear();
  tools.push_back(tool_record("agent.tool.failed"));
  writer.write({.run_id = "r1",
                .occurred_at = "T2",
                .output = {"c\n"},
                .events = second,
                .correlation = &correlation,
                .blackbox = std::move(tools)});
  auto third = deltas(1);
  writer.write({.run_id = "r1", .occurred_at = "T3", .output = {"d\n"}, .events = third});

  EXPECT_EQ(query_text("SELECT group_concat(sequence || ':' || text, ',') FROM (SELECT sequence, text FROM "
                       "run_output WHERE run_id = 'r1' ORDER BY sequence)"),
            "1:a\n,2:b\n,3:c\n,4:d\n");
  EXPECT_EQ(query_text("SELECT group_concat(sequence || ':' || text, ',') FROM (SELECT sequence, text FROM "
                       "agent_run_events WHERE run_id = 'r1' ORDER BY sequence)"),
            "1:0,2:1,3:0,4:0,5:1,6:0");
  EXPECT_EQ(query_text("SELECT group_concat(type || '@' || workspace_id, ',') FROM (SELECT type, workspace_id FROM "
                       "events ORDER BY sequence)"),
            "agent.tool.completed@ws,agent.tool.failed@ws");
  EXPECT_EQ(query_text("SELECT payload_json FROM events ORDER BY sequence LIMIT 1"),
            R"({"runId":"r1","status":"completed"})");
}

// However many tool rows a read holds, they are numbered on from the log's
// highest sequence without a gap for a row left out, each found by the
// search indexes under its own sequence the moment the read is stored.
TEST_F(RunBatchWriterTest, NumbersAndIndexesEveryToolRowOfARead) {
  EventCorrelation correlation;
  correlation.run_id = "r1";
  correlation.workspace_id = "ws";
  record_blackbox_event_one_field(database(), correlation, "agent.run.started", "orchestrator", "started",
                                  {"status", "running"});
  RunBatchWriter writer(database());
  int recorded = 0;
  for (const int rows : {1, 64, 65, 129}) {
    std::vector<BlackboxRecord> tools;
    for (int i = 0; i < rows; ++i) {
      if (i == rows / 2) tools.push_back(tool_record("Not A Type"));
      tools.push_back(tool_record("agent.tool.completed"));
      tools.back().summary = fmt::format("Tool finished row{:04}", ++recorded);
    }
    writer.write({.run_id = "r1", .occurred_at = "T", .correlation = &correlation, .blackbox = std::move(tools)});
  }

  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), recorded + 1);
  EXPECT_EQ(query("SELECT MAX(sequence) FROM events"), recorded + 1);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_search_short WHERE events_search_short MATCH '\"w\"'"), recorded);
  for (int row = 1; row <= recorded; ++row) {
    const std::string word = fmt::format("row{:04}", row);
    ASSERT_EQ(query(fmt::format("SELECT sequence FROM events WHERE summary LIKE '%{}'", word)), row + 1) << word;
    ASSERT_EQ(query(fmt::format("SELECT rowid FROM events_search WHERE events_search MATCH '\"{}\"'", word)), row + 1)
        << word;
  }
}

}  // namespace
}  // namespace brindlemoor::events
