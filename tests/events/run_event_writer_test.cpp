#include "events/run_event_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/canonical_event.hpp"
#include "events_database.hpp"

namespace brindlemoor::events {
namespace {

using RunEventWriterTest = test::EventsDatabase;

CanonicalEvent text_event(std::string run_id, std::string text = "hi") {
  auto event = new_canonical_event(std::move(run_id), "2025-03-01T12:00:00.123Z", CanonicalEventKind::AssistantDelta);
  event.text = std::move(text);
  return event;
}

std::vector<CanonicalEvent> text_events(const std::string& run_id, int count) {
  std::vector<CanonicalEvent> chunk;
  for (int i = 0; i < count; ++i) chunk.push_back(text_event(run_id, std::to_string(i)));
  return chunk;
}

std::vector<std::int64_t> sequences_of(const std::vector<storage::StorageResult<CanonicalEvent>>& results) {
  std::vector<std::int64_t> numbers;
  for (const auto& result : results) numbers.push_back(result ? result->sequence : -1);
  return numbers;
}

TEST_F(RunEventWriterTest, NumbersEachRunOnAcrossChunksAndWriters) {
  ASSERT_TRUE(append_run_events(database(), text_event("r1")));
  ASSERT_TRUE(append_run_events(database(), text_event("r1")));

  RunEventWriter writer(database());
  EXPECT_EQ(sequences_of(writer.append(text_events("r1", 3))), (std::vector<std::int64_t>{3, 4, 5}));
  auto mixed = text_events("r2", 2);
  mixed.insert(mixed.begin() + 1, text_event("r1"));
  EXPECT_EQ(sequences_of(writer.append(mixed)), (std::vector<std::int64_t>{1, 6, 2}));
  EXPECT_TRUE(writer.append({}).empty());

  // A new writer starts from what is stored, and counts on its own after that.
  RunEventWriter later(database());
  EXPECT_EQ(sequences_of(later.append(text_events("r1", 1))), (std::vector<std::int64_t>{7}));
  run_sql("DELETE FROM agent_run_events WHERE run_id = 'r1' AND sequence = 7");
  EXPECT_EQ(sequences_of(later.append(text_events("r1", 1))), (std::vector<std::int64_t>{8}));

  EXPECT_EQ(query_text("SELECT group_concat(sequence || ':' || text, ',') FROM (SELECT sequence, text FROM "
                       "agent_run_events WHERE run_id = 'r1' ORDER BY sequence)"),
            "1:hi,2:hi,3:0,4:1,5:2,6:hi,8:0");
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'r2'"), 2);
}

TEST_F(RunEventWriterTest, TrimsEachRunToItsLast500OncePerChunk) {
  RunEventWriter writer(database());
  const auto first = writer.append(text_events("r1", 300));
  ASSERT_EQ(first.back()->sequence, 300);
  const auto second = writer.append(text_events("r1", 300));
  ASSERT_EQ(second.back()->sequence, 600);
  EXPECT_EQ(query("SELECT MIN(sequence) FROM agent_run_events WHERE run_id = 'r1'"), 101);
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'r1'"), 500);

  // A chunk longer than what is kept leaves its own last 500.
  const auto long_chunk = writer.append(text_events("r2", 501));
  EXPECT_EQ(long_chunk.size(), 501u);
  EXPECT_EQ(query("SELECT MIN(sequence) FROM agent_run_events WHERE run_id = 'r2'"), 2);
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'r2'"), 500);
}

TEST_F(RunEventWriterTest, BoundsEventsAndRefusesThemOneByOneAsASingleAppendDoes) {
  auto no_id = text_event("r1");
  no_id.id.clear();
  auto unwritable = text_event("r1");
  unwritable.payload["bad"] = std::string("\xFF");
  auto long_text = text_event("r1", std::string(2'000'001, 'a'));
  const std::vector<CanonicalEvent> chunk{text_event(""), text_event("r1"), no_id, unwritable, long_text};

  RunEventWriter writer(database());
  const auto results = writer.append(chunk);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].error().kind, storage::StorageErrorKind::InvalidInput);
  EXPECT_EQ(results[1]->sequence, 1);
  EXPECT_EQ(results[2].error().kind, storage::StorageErrorKind::InvalidInput);
  EXPECT_EQ(storage::format_storage_error(results[3].error()), "storage data is invalid");
  EXPECT_EQ(results[4]->sequence, 2);
  EXPECT_EQ(results[4]->text->size(), 2'000'000u);
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events"), 2);
}

TEST_F(RunEventWriterTest, AChunkThatCannotBeStoredWholeIsStoredEventByEvent) {
  RunEventWriter writer(database());
  ASSERT_TRUE(writer.append(text_events("r1", 2)).back());
  // Events the writer did not number: another writer of the same run.
  RunEventWriter other(database());
  ASSERT_EQ(other.append(text_events("r1", 2)).back()->sequence, 4);

  auto chunk = text_events("r1", 2);
  chunk.push_back(text_event("nope"));
  const auto results = writer.append(chunk);
  EXPECT_EQ(sequences_of(results), (std::vector<std::int64_t>{5, 6, -1}));
  EXPECT_EQ(storage::format_storage_error(results[2].error()), "storage is unavailable");
  EXPECT_EQ(sequences_of(writer.append(text_events("r1", 1))), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'r1'"), 7);
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'nope'"), 0);
}

// A chunk longer than what is kept stores its run's last 500 events and
// moves the run's revision for the trim even with nothing stored before; it
// still fails as a whole, and is stored event by event, wherever one of its
// trimmed events would have met a sequence or an id stored already, or its
// own id twice.
TEST_F(RunEventWriterTest, AChunkLongerThanWhatIsKeptFailsWhereItsTrimmedEventsWould) {
  struct Case {
    std::string_view what;
    std::function<std::vector<CanonicalEvent>(const std::string& run, RunEventWriter& writer)> chunk;
    std::vector<std::int64_t> first_results;
    std::int64_t last_stored;
  };
  const auto long_chunk = [](const std::string& run) { return text_events(run, 501); };
  const std::vector<Case> cases = {
      {"nothing in the way", [&](const std::string& run, RunEventWriter&) { return long_chunk(run); }, {1, 2, 3}, 501},
      {"a sequence another writer took",
       [&](const std::string& run, RunEventWriter& writer) {
         EXPECT_TRUE(writer.append(text_events(run, 1)).back());
         EXPECT_EQ(RunEventWriter(database()).append(text_events(run, 1)).back()->sequence, 2);
         return long_chunk(run);
       },
       {3, 4, 5},
       503},
      {"an id stored already",
       [&](const std::string& run, RunEventWriter& writer) {
         const auto stored = writer.append(text_events(run, 1));
         auto chunk = long_chunk(run);
         chunk.front().id = stored.front()->id;
         return chunk;
       },
       {-1, 2, 3},
       501},
      {"an id twice in the chunk",
       [&](const std::string& run, RunEventWriter&) {
         auto chunk = long_chunk(run);
         chunk[1].id = chunk[0].id;
         return chunk;
       },
       {1, -1, 2},
       500},
  };
  int made = 0;
  for (const auto& c : cases) {
    const std::string run = "long" + std::to_string(++made);
    run_sql("INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('" + run + "', 'task', 'codex', 'running')");
    RunEventWriter writer(database());
    const auto results = writer.append(c.chunk(run, writer));
    const auto sequences = sequences_of(results);
    const std::vector<std::int64_t> first(sequences.begin(), sequences.begin() + 3);
    EXPECT_EQ(first, c.first_results) << c.what;
    const std::string of_run = " FROM agent_run_events WHERE run_id = '" + run + "'";
    EXPECT_EQ(query("SELECT MAX(sequence)" + of_run), c.last_stored) << c.what;
    EXPECT_EQ(query("SELECT COUNT(*)" + of_run), run_events_kept) << c.what;
  }
  EXPECT_EQ(query("SELECT details_revision FROM agent_runs WHERE id = 'long1'"), 2);
}

}  // namespace
}  // namespace brindlemoor::events
