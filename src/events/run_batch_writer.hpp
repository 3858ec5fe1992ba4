#pragma once
// What one read of a run's terminal output adds to the database: its raw
// text, the events read from it and the black-box rows of the tool calls it
// finished, written in one immediate transaction, so that a read costs one
// sync to disk however many events it holds.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "events/blackbox_recorder.hpp"
#include "events/run_event_store.hpp"
#include "events/run_output_store.hpp"
#include "records/event_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::events {

struct RunOutputBatch {
  std::string run_id;
  std::string occurred_at;
  // Raw text stored as the run's next stdout chunks, one each, in order.
  // Masked already, as the pump's SecretMaskingStream gives it: stored as it
  // stands.
  std::vector<std::string_view> output = {};
  std::span<const CanonicalEvent> events = {};
  // Recorded only for a run the black box can place.
  const EventCorrelation* correlation = nullptr;
  std::vector<BlackboxRecord> blackbox = {};
};

// Keeps the output and event writers of the runs it writes, so that each
// run's chunks and sequences are read once.
class RunBatchWriter {
 public:
  explicit RunBatchWriter(storage::DatabaseHandle& database) : database_(database) {}

  // In the order of the fields, in one transaction. Refused for a passing
  // reason (storage/refused_writes.hpp): nothing is stored, the error is
  // given back, and the same batch may be written again. Refused for any
  // other reason, each part is stored on its own as its writer stores it,
  // best effort, so that a part the database refuses costs the others
  // nothing.
  storage::StorageResult<void> write(RunOutputBatch batch);

 private:
  storage::StorageResult<void> write_together(storage::Connection& connection, const RunOutputBatch& batch);
  void write_apart(RunOutputBatch batch);

  storage::DatabaseHandle& database_;
  RunOutputWriter output_writer_{database_};
  RunEventWriter event_writer_{database_};
};

}  // namespace brindlemoor::events
