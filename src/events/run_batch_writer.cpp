#include "events/run_batch_writer.hpp"

#include <utility>

#include <fmt/format.h>

#include "storage/space_and_recovery/refused_writes.hpp"

namespace brindlemoor::events {

using storage::Connection;
using storage::StorageResult;

StorageResult<void> RunBatchWriter::write(RunOutputBatch batch) {
  if (batch.output.empty() && batch.events.empty() && (batch.correlation == nullptr || batch.blackbox.empty())) {
    return {};
  }
  auto written = storage::with_immediate_transaction(
      database_, [&](Connection& connection) { return write_together(connection, batch); });
  if (written) return written;
  // The rolled-back events were counted as stored.
  event_writer_.forget();
  // A full disk would refuse each part as well: the whole batch waits.
  if (storage::is_passing_refusal(written.error())) return written;
  write_apart(std::move(batch));
  return {};
}

StorageResult<void> RunBatchWriter::write_together(Connection& connection, const RunOutputBatch& batch) {
  auto appended = output_writer_.append_in(connection, batch.run_id, RunOutputStream::Stdout, batch.output,
                                           batch.occurred_at, OutputText::masked_already);
  if (!appended) return appended;
  auto stored = event_writer_.append_in(connection, batch.events);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (batch.correlation == nullptr) return {};
  return record_blackbox_events_in(connection, *batch.correlation, batch.blackbox);
}

void RunBatchWriter::write_apart(RunOutputBatch batch) {
  // What the database refuses even on its own is lost, and the log says so;
  // what the writers refuse before the database (their bounds) is not news.
  const auto refused = [](const storage::StorageError& error) {
    return error.kind != storage::StorageErrorKind::InvalidInput;
  };
  for (const std::string_view piece : batch.output) {
    auto stored = output_writer_.append(batch.run_id, RunOutputStream::Stdout, piece, batch.occurred_at,
                                        OutputText::masked_already);
    if (!stored && refused(stored.error())) {
      storage::log_write_lost(fmt::format("{} bytes of output of agent run {}", piece.size(), batch.run_id),
                              stored.error());
    }
  }
  for (const auto& stored : event_writer_.append(batch.events)) {
    if (!stored && refused(stored.error())) {
      storage::log_write_lost(fmt::format("an event of agent run {}", batch.run_id), stored.error());
    }
  }
  if (batch.correlation == nullptr) return;
  for (auto& record : batch.blackbox) {
    record_blackbox_event_fields(database_, *batch.correlation, record.type, record.source, record.summary,
                                 std::move(record.fields));
  }
}

}  // namespace brindlemoor::events
