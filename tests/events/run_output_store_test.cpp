#include "events/run_output_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "events_database.hpp"

namespace brindlemoor::events {
namespace {

using RunOutputStoreTest = test::EventsDatabase;

TEST_F(RunOutputStoreTest, NumbersChunksPerRunAndKeepsTheLast300) {
  for (int i = 1; i <= 301; ++i) {
    auto chunk = append_run_output(database(), "r1", RunOutputStream::Stdout, "line", "2025-03-01T12:00:00.000Z");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->sequence, i);
  }
  EXPECT_EQ(query("SELECT MIN(sequence) FROM run_output WHERE run_id = 'r1'"), 2);
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r1'"), 300);

  auto other = append_run_output(database(), "r2", RunOutputStream::System, "failed", "T");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->sequence, 1);
  EXPECT_EQ(other->id.size(), 36u);
  EXPECT_EQ(query_text("SELECT stream FROM run_output WHERE run_id = 'r2'"), "system");
  EXPECT_EQ(append_run_output(database(), "r1", RunOutputStream::Stdout, "", "T")->sequence, 302);
}

TEST_F(RunOutputStoreTest, ClipsAChunkAtACharacterBoundary) {
  auto ascii = append_run_output(database(), "r1", RunOutputStream::Stdout, std::string(262'145, 'a'), "T");
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->text, std::string(262'144, 'a'));

  // A four-byte character that would end at byte 262,145 is left out whole.
  const std::string wide = std::string(262'141, 'a') + "\U0001F600";
  auto clipped = append_run_output(database(), "r1", RunOutputStream::Stdout, wide, "T");
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->text, std::string(262'141, 'a'));
  EXPECT_EQ(query("SELECT length(CAST(text AS BLOB)) FROM run_output WHERE sequence = 2"), 262'141);
}

TEST_F(RunOutputStoreTest, KeepsAtMostFourMebibytesPerRun) {
  const std::string full(262'144, 'x');
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(append_run_output(database(), "r1", RunOutputStream::Stdout, full, "T"));
  ASSERT_TRUE(append_run_output(database(), "r2", RunOutputStream::Stdout, full, "T"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r1'"), 16);

  ASSERT_TRUE(append_run_output(database(), "r1", RunOutputStream::Stdout, full, "T"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r1'"), 16);
  EXPECT_EQ(query("SELECT MIN(sequence) FROM run_output WHERE run_id = 'r1'"), 2);
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r2'"), 1);
}

// A writer counts what it stored, and what others stored meanwhile, to the
// same bounds as a lone append: the count, the bytes, and other runs apart.
TEST_F(RunOutputStoreTest, AWriterKeepsTheBoundsAcrossItsOwnAndOtherAppends) {
  const std::string quarter(262'144, 'x');
  RunOutputWriter writer(database());
  ASSERT_TRUE(append_run_output(database(), "r1", RunOutputStream::System, quarter, "T"));
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(writer.append("r1", RunOutputStream::Stdout, quarter, "T"));
  ASSERT_TRUE(writer.append("r2", RunOutputStream::Stdout, quarter, "T"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r1'"), 16);

  // Another writer's chunk pushes out the oldest; the writer, aware of it, the next one.
  ASSERT_TRUE(append_run_output(database(), "r1", RunOutputStream::Stdout, "late", "T"));
  auto next = writer.append("r1", RunOutputStream::Stdout, quarter, "T");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sequence, 18);
  EXPECT_EQ(query("SELECT MIN(sequence) FROM run_output WHERE run_id = 'r1'"), 3);
  EXPECT_LE(query("SELECT SUM(length(CAST(text AS BLOB))) FROM run_output WHERE run_id = 'r1'"), run_output_bytes_kept);
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r2'"), 1);

  for (int i = 0; i < 300; ++i) ASSERT_TRUE(writer.append("r1", RunOutputStream::Stdout, "line", "T"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE run_id = 'r1'"), 300);
  EXPECT_EQ(query("SELECT MIN(sequence) FROM run_output WHERE run_id = 'r1'"), 19);
}

// Text is masked on its way in, unless its writer was told that it passed
// a masking stream already; then it is kept byte for byte.
TEST_F(RunOutputStoreTest, OutputIsMaskedUnlessItArrivesMasked) {
  const std::string printed = "export OPENAI_API_KEY=sk-live-123\n";
  RunOutputWriter writer(database());
  ASSERT_EQ(writer.append("r1", RunOutputStream::Stdout, printed, "T")->text, "export OPENAI_API_KEY=[redacted]\n");
  ASSERT_EQ(append_run_output(database(), "r1", RunOutputStream::Stdout, printed, "T")->text,
            "export OPENAI_API_KEY=[redacted]\n");
  const std::string masked = "shown as [redacted] by the stream\n";
  ASSERT_EQ(writer.append("r1", RunOutputStream::Stdout, masked, "T", OutputText::masked_already)->text, masked);
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output WHERE text LIKE '%sk-live%'"), 0);
}

TEST_F(RunOutputStoreTest, AnUnknownRunFailsAndWritesNothing) {
  ASSERT_TRUE(append_run_output(database(), "r1", RunOutputStream::Stdout, "kept", "T"));
  auto failed = append_run_output(database(), "nope", RunOutputStream::Stdout, "lost", "T");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, storage::StorageErrorKind::Sqlite);
  EXPECT_EQ(query("SELECT COUNT(*) FROM run_output"), 1);
}

}  // namespace
}  // namespace brindlemoor::events
