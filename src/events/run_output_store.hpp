#pragma once
// The raw terminal output of agent runs, kept as bounded chunks per run.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/event_records.hpp"
#include "storage/database.hpp"

namespace brindlemoor::events {

inline constexpr std::size_t run_output_chunk_byte_limit = 262'144;
inline constexpr std::int64_t run_output_chunks_kept = 300;
inline constexpr std::int64_t run_output_bytes_kept = 4'194'304;

// Stores the text (clipped to 262,144 bytes at a character boundary) as the
// run's next chunk and trims the run to its last 300 chunks and 4,194,304
// bytes, all in one immediate transaction. The stream is stored as passed:
// callers give "stdout" or "system". An unknown run fails at the foreign key.
storage::StorageResult<RunOutputChunk> append_run_output(storage::DatabaseHandle& database, std::string_view run_id,
                                                         RunOutputStream stream, std::string_view text,
                                                         std::string_view occurred_at);

}  // namespace brindlemoor::events
