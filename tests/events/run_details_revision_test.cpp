#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "events/canonical_event.hpp"
#include "events/run_batch_writer.hpp"
#include "events/run_event_store.hpp"
#include "events/run_output_store.hpp"
#include "events_database.hpp"

namespace brindlemoor::events {
namespace {

using RunDetailsRevisionTest = test::EventsDatabase;

std::vector<CanonicalEvent> deltas(std::string_view run_id, int count) {
  std::vector<CanonicalEvent> events;
  for (int i = 0; i < count; ++i) {
    auto event = new_canonical_event(std::string(run_id), "T", CanonicalEventKind::AssistantDelta);
    event.text = std::to_string(i);
    events.push_back(std::move(event));
  }
  return events;
}

// A reader tells whether a run's output or events moved by its revision,
// which each write moves once for the rows it appends and once for a trim,
// however many rows either holds: never a write of the run's row per row.
TEST_F(RunDetailsRevisionTest, MovesOncePerBatchAndOncePerTrimWhateverTheirRows) {
  RunBatchWriter reads(database());
  const std::string quarter(run_output_chunk_byte_limit, 'q');
  const std::vector<std::string_view> past_the_kept_bytes(17, quarter);
  // A writer of its own each time, which reads the run's sequence afresh.
  const auto store = [&](std::vector<CanonicalEvent> chunk) {
    for (const auto& stored : RunEventWriter(database()).append(chunk)) ASSERT_TRUE(stored);
  };
  struct Case {
    std::string_view what;
    std::function<void()> write;
    std::int64_t r1_moves;
    std::int64_t r2_moves;
  };
  const std::vector<Case> cases = {
      {"a chunk of five events", [&] { store(deltas("r1", 5)); }, 1, 0},
      {"a chunk of events of two runs",
       [&] {
         auto chunk = deltas("r1", 3);
         for (auto& event : deltas("r2", 2)) chunk.push_back(std::move(event));
         store(std::move(chunk));
       },
       1, 1},
      {"one event on its own", [&] { ASSERT_TRUE(append_run_events(database(), deltas("r2", 1).front())); }, 0, 1},
      {"one chunk of output on its own",
       [&] { ASSERT_TRUE(append_run_output(database(), "r2", RunOutputStream::Stdout, "out", "T")); }, 0, 1},
      {"a read of three output pieces and four events",
       [&] {
         const auto read = deltas("r1", 4);
         reads.write({.run_id = "r1", .occurred_at = "T", .output = {"a\n", "b\n", "c\n"}, .events = read});
       },
       2, 0},
      {"events past the kept ones, the oldest trimmed", [&] { store(deltas("r1", static_cast<int>(run_events_kept))); },
       2, 0},
      {"output past the kept bytes, the oldest trimmed",
       [&] { reads.write({.run_id = "r1", .occurred_at = "T", .output = past_the_kept_bytes}); }, 2, 0},
      {"a read with nothing in it", [&] { reads.write({.run_id = "r1", .occurred_at = "T"}); }, 0, 0},
  };
  const auto revision = [&](std::string_view run_id) {
    return query("SELECT details_revision FROM agent_runs WHERE id = '" + std::string(run_id) + "'");
  };
  for (const auto& c : cases) {
    const auto r1 = revision("r1");
    const auto r2 = revision("r2");
    c.write();
    EXPECT_EQ(revision("r1") - r1, c.r1_moves) << c.what;
    EXPECT_EQ(revision("r2") - r2, c.r2_moves) << c.what;
  }
  // The trims did happen, each of many rows.
  EXPECT_EQ(query("SELECT count(*) FROM agent_run_events WHERE run_id = 'r1'"), run_events_kept);
  EXPECT_EQ(query("SELECT min(sequence) FROM run_output WHERE run_id = 'r1'"), 5);
}

}  // namespace
}  // namespace brindlemoor::events
