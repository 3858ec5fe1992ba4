#include "events/run_output_store.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "agent_output/secret_masking.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::events {

using storage::Connection;
using storage::StorageResult;

namespace {

StorageResult<std::int64_t> highest_output_sequence(Connection& connection, const std::string& run_id) {
  return storage::query_int64(connection, "SELECT COALESCE(MAX(sequence),0) FROM run_output WHERE run_id=?", run_id);
}

}  // namespace

const std::string& newest_run_output_sql() {
  static const std::string sql = fmt::format(
      "SELECT {0} FROM (SELECT {0} FROM run_output WHERE run_id = ? ORDER BY sequence DESC LIMIT ?) "
      "ORDER BY sequence ASC",
      storage::run_output_row_columns());
  return sql;
}

StorageResult<RunOutputChunk> append_run_output(storage::DatabaseHandle& database, std::string_view run_id,
                                                RunOutputStream stream, std::string_view text,
                                                std::string_view occurred_at) {
  return RunOutputWriter(database).append(run_id, stream, text, occurred_at);
}

StorageResult<RunOutputChunk> RunOutputWriter::append(std::string_view run_id, RunOutputStream stream,
                                                      std::string_view text, std::string_view occurred_at,
                                                      OutputText form) {
  const std::string run(run_id);
  RunOutputChunk chunk;
  auto appended = storage::with_immediate_transaction(database_, [&](Connection& connection) {
    return store_in(connection, run, stream, std::span(&text, 1), occurred_at, form, &chunk);
  });
  if (!appended) {
    // What the writer followed may not match what a rolled-back transaction left.
    runs_.erase(run);
    return std::unexpected(std::move(appended.error()));
  }
  return chunk;
}

StorageResult<void> RunOutputWriter::append_in(Connection& connection, const std::string& run_id,
                                               RunOutputStream stream, std::span<const std::string_view> texts,
                                               std::string_view occurred_at, OutputText form) {
  return store_in(connection, run_id, stream, texts, occurred_at, form, nullptr);
}

StorageResult<RunOutputWriter::StoredRun*> RunOutputWriter::followed_run(Connection& connection,
                                                                         const std::string& run_id) {
  auto highest = highest_output_sequence(connection, run_id);
  if (!highest) return std::unexpected(std::move(highest.error()));
  auto known = runs_.find(run_id);
  const bool current =
      known != runs_.end() &&
      (known->second.chunks.empty() ? *highest == 0 : known->second.chunks.back().sequence == *highest);
  if (current) return &known->second;
  // Read once per run; from here on the writer counts.
  StoredRun stored;
  auto rows = connection.prepare(
      "SELECT sequence, length(CAST(text AS BLOB)) FROM run_output WHERE run_id = ? ORDER BY sequence ASC");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(run_id); !bound) return std::unexpected(std::move(bound.error()));
  while (true) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto sequence = rows->int64(0);
    if (!sequence) return std::unexpected(std::move(sequence.error()));
    auto bytes = rows->int64(1);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    stored.chunks.push_back({*sequence, *bytes});
    stored.bytes += *bytes;
  }
  return &runs_.insert_or_assign(run_id, std::move(stored)).first->second;
}

StorageResult<void> RunOutputWriter::store_in(Connection& connection, const std::string& run_id, RunOutputStream stream,
                                              std::span<const std::string_view> texts, std::string_view occurred_at,
                                              OutputText form, RunOutputChunk* last) {
  if (texts.empty()) return {};
  auto followed = followed_run(connection, run_id);
  if (!followed) return std::unexpected(std::move(followed.error()));
  StoredRun& stored = **followed;

  for (std::string_view text : texts) {
    // Masked before it is cut, so that a cut cannot hide the start of a secret.
    std::string masked;
    if (form == OutputText::unmasked) {
      masked = agent_output::mask_secrets_in_string(std::string(text));
      text = masked;
    }
    RunOutputChunk chunk{.id = support::new_uuid_text(),
                         .occurred_at = std::string(occurred_at),
                         .sequence = stored.chunks.empty() ? 1 : stored.chunks.back().sequence + 1,
                         .stream = stream,
                         .text = std::string(support::cut_at_byte_limit(text, run_output_chunk_byte_limit))};
    if (auto inserted = connection.execute(
            "INSERT INTO run_output (id,run_id,sequence,occurred_at,stream,text) VALUES (?,?,?,?,?,?)", chunk.id,
            run_id, chunk.sequence, chunk.occurred_at, run_output_stream_name(stream), chunk.text);
        !inserted) {
      return std::unexpected(std::move(inserted.error()));
    }
    const auto chunk_bytes = static_cast<std::int64_t>(chunk.text.size());
    stored.chunks.push_back({chunk.sequence, chunk_bytes});
    stored.bytes += chunk_bytes;
    if (last != nullptr) *last = std::move(chunk);
  }
  if (auto moved = storage::agent_run_store::move_details_revision(connection, run_id); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  return trim(connection, run_id, stored);
}

// The oldest chunks go until the run keeps its last 300 and its bytes fit;
// the newest chunk alone always fits, so it is never reached.
StorageResult<void> RunOutputWriter::trim(Connection& connection, const std::string& run_id, StoredRun& stored) {
  const std::int64_t newest = stored.chunks.back().sequence;
  std::int64_t dropped_through = 0;
  while (stored.chunks.size() > 1 &&
         (stored.chunks.front().sequence <= newest - run_output_chunks_kept || stored.bytes > run_output_bytes_kept)) {
    dropped_through = stored.chunks.front().sequence;
    stored.bytes -= stored.chunks.front().bytes;
    stored.chunks.pop_front();
  }
  if (dropped_through == 0) return {};
  auto trimmed =
      connection.execute("DELETE FROM run_output WHERE run_id = ? AND sequence <= ?", run_id, dropped_through);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  if (*trimmed == 0) return {};
  auto moved = storage::agent_run_store::move_details_revision(connection, run_id);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return {};
}

}  // namespace brindlemoor::events
