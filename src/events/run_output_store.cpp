#include "events/run_output_store.hpp"

#include <string>
#include <utility>

#include "agent_output/secret_masking.hpp"
#include "storage/query_value.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace brindlemoor::events {

using storage::Connection;
using storage::StorageResult;

namespace {

// Deletes the oldest chunks until the run's texts fit the byte bound. The
// newest chunk alone always fits, so it is never reached.
StorageResult<void> trim_run_output_bytes(Connection& connection, std::string_view run_id) {
  for (;;) {
    auto total = storage::query_int64(
        connection, "SELECT COALESCE(SUM(length(CAST(text AS BLOB))), 0) FROM run_output WHERE run_id = ?", run_id);
    if (!total) return std::unexpected(std::move(total.error()));
    if (*total <= run_output_bytes_kept) return {};
    auto oldest = connection.prepare("SELECT id FROM run_output WHERE run_id = ? ORDER BY sequence ASC LIMIT 1");
    if (!oldest) return std::unexpected(std::move(oldest.error()));
    if (auto bound = oldest->bind_all(run_id); !bound) return std::unexpected(std::move(bound.error()));
    auto row = oldest->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    auto id = oldest->text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    if (auto deleted = connection.execute("DELETE FROM run_output WHERE id = ?", *id); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
}

}  // namespace

StorageResult<RunOutputChunk> append_run_output(storage::DatabaseHandle& database, std::string_view run_id,
                                                RunOutputStream stream, std::string_view text,
                                                std::string_view occurred_at) {
  return storage::with_immediate_transaction(database, [&](Connection& connection) -> StorageResult<RunOutputChunk> {
    auto sequence =
        storage::query_int64(connection, "SELECT COALESCE(MAX(sequence),0)+1 FROM run_output WHERE run_id=?", run_id);
    if (!sequence) return std::unexpected(std::move(sequence.error()));
    RunOutputChunk chunk{.id = support::new_uuid_text(),
                         .occurred_at = std::string(occurred_at),
                         .sequence = *sequence,
                         .stream = stream,
                         .text = std::string(support::cut_at_byte_limit(
                             agent_output::mask_secrets_in_string(std::string(text)), run_output_chunk_byte_limit))};
    if (auto inserted = connection.execute(
            "INSERT INTO run_output (id,run_id,sequence,occurred_at,stream,text) VALUES (?,?,?,?,?,?)", chunk.id,
            run_id, chunk.sequence, chunk.occurred_at, run_output_stream_name(stream), chunk.text);
        !inserted) {
      return std::unexpected(std::move(inserted.error()));
    }
    if (auto trimmed = connection.execute("DELETE FROM run_output WHERE run_id = ? AND sequence <= "
                                          "(SELECT COALESCE(MAX(sequence), 0) - ? FROM run_output WHERE run_id = ?)",
                                          run_id, run_output_chunks_kept, run_id);
        !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    if (auto trimmed = trim_run_output_bytes(connection, run_id); !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    return chunk;
  });
}

}  // namespace brindlemoor::events
