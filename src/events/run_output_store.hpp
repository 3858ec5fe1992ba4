#pragma once
// The raw terminal output of agent runs, kept as bounded chunks per run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/event_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::events {

inline constexpr std::size_t run_output_chunk_byte_limit = 262'144;
inline constexpr std::int64_t run_output_chunks_kept = 300;
inline constexpr std::int64_t run_output_bytes_kept = 4'194'304;

// The text of the read of a run's newest chunks (run id, then how many), in
// sequence order. The run id leads so that the snapshot's row decoder reads
// these rows too.
const std::string& newest_run_output_sql();

// Stores the text (clipped to 262,144 bytes at a character boundary) as the
// run's next chunk and trims the run to its last 300 chunks and 4,194,304
// bytes, all in one immediate transaction, moving the run's details revision
// once for the chunk and once for a trim. The stream is stored as passed:
// callers give "stdout" or "system". An unknown run fails at the foreign key.
storage::StorageResult<RunOutputChunk> append_run_output(storage::DatabaseHandle& database, std::string_view run_id,
                                                         RunOutputStream stream, std::string_view text,
                                                         std::string_view occurred_at);

// Whether text handed to a writer still needs masking: masked_already only
// for text that passed a SecretMaskingStream, as a run's pump masks its
// terminal output before anything reads it, which spares the text a second
// pass over every byte.
enum class OutputText : std::uint8_t { unmasked, masked_already };

// Appends as append_run_output does, for a writer that stores many chunks of
// the same runs: each run's stored chunks (their numbers and sizes) are read
// once, the first time the writer meets the run, and followed in memory
// after that, so that the trims cost the same for the first chunk and the
// last. Chunks another writer stored meanwhile are noticed by the run's
// highest number, and the run is read again.
class RunOutputWriter {
 public:
  explicit RunOutputWriter(storage::DatabaseHandle& database) : database_(database) {}

  storage::StorageResult<RunOutputChunk> append(std::string_view run_id, RunOutputStream stream,
                                                std::string_view text, std::string_view occurred_at,
                                                OutputText form = OutputText::unmasked);

  // The texts as the run's next chunks, in order, within the caller's
  // immediate transaction: the run is trimmed once after the last, and its
  // details revision moves once for them and once for the trim. What the
  // writer follows is checked against the run's highest stored chunk each
  // time, so a rollback of the caller's transaction leaves it reading the run
  // again. No texts, no write.
  storage::StorageResult<void> append_in(storage::Connection& connection, const std::string& run_id,
                                         RunOutputStream stream, std::span<const std::string_view> texts,
                                         std::string_view occurred_at, OutputText form = OutputText::unmasked);

 private:
  struct StoredChunk {
    std::int64_t sequence = 0;
    std::int64_t bytes = 0;
  };
  // A run's stored chunks in sequence order, and their bytes together.
  struct StoredRun {
    std::deque<StoredChunk> chunks;
    std::int64_t bytes = 0;
  };

  // The texts stored as append_in stores them; the last chunk goes to `last`
  // when it is given.
  storage::StorageResult<void> store_in(storage::Connection& connection, const std::string& run_id,
                                        RunOutputStream stream, std::span<const std::string_view> texts,
                                        std::string_view occurred_at, OutputText form, RunOutputChunk* last);
  // The run's stored chunks, read again unless what the writer follows ends
  // at the run's highest stored chunk.
  storage::StorageResult<StoredRun*> followed_run(storage::Connection& connection, const std::string& run_id);
  static storage::StorageResult<void> trim(storage::Connection& connection, const std::string& run_id,
                                           StoredRun& stored);

  storage::DatabaseHandle& database_;
  std::unordered_map<std::string, StoredRun> runs_;
};

}  // namespace brindlemoor::events
