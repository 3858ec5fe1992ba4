#pragma once
// The canonical events of agent runs, numbered per run and bounded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/event_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::events {

inline constexpr std::int64_t run_events_kept = 500;
inline constexpr std::size_t stored_payload_entries = 96;

// The text of the read of a run's newest events (run id, then how many), in
// sequence order; its columns are the ones the event row decoder reads.
const std::string& newest_run_events_sql();

// Stores the event as its run's next one, in one immediate transaction, and
// trims the run to its last 500 events. Gives the event as stored: numbered,
// title cut to 512 and text to 2,000,000 characters, the payload reduced to
// its 96 smallest keys. An empty id or run id is refused before the database
// is touched (InvalidInput); a payload that cannot be written is DataInvalid.
storage::StorageResult<CanonicalEvent> append_run_events(storage::DatabaseHandle& database,
                                                         const CanonicalEvent& event);

// Stores the events of one output chunk together: one immediate transaction
// (one sync to disk) for the whole chunk, each run's next sequence read from
// the database the first time the writer meets the run and counted on in
// memory after that, each run trimmed once at the end of the chunk (the
// events the trim would take again are never inserted), and its details
// revision moved once for the chunk and once for the trim. The
// events are bounded and refused as append_run_events bounds and refuses
// them, one result each, in order. Should the chunk fail as a whole (its run
// gone, or events the writer did not number in the way), its events are
// stored one by one as append_run_events stores them and the writer reads
// those runs' sequences again.
class RunEventWriter {
 public:
  explicit RunEventWriter(storage::DatabaseHandle& database) : database_(database) {}

  std::vector<storage::StorageResult<CanonicalEvent>> append(std::span<const CanonicalEvent> chunk);

  // The same within the caller's immediate transaction, so that the chunk
  // reaches the disk with the caller's other writes; fails as a whole, with
  // no event by event retry. An event refused on its own is left out, and
  // the events are not given back as stored. The writer counts the chunk's
  // events as stored at once: a caller whose transaction does not commit
  // calls forget().
  storage::StorageResult<void> append_in(storage::Connection& connection, std::span<const CanonicalEvent> chunk);

  // Reads every run's next sequence from the database again.
  void forget() { next_sequence_.clear(); }

 private:
  struct Numbered;
  struct Span;
  Numbered prepare_chunk(std::span<const CanonicalEvent> chunk) const;
  storage::StorageResult<std::unordered_map<std::string, Span>> number(storage::Connection& connection,
                                                                       Numbered& chunk) const;
  storage::StorageResult<void> check_left_out(storage::Connection& connection, const Numbered& chunk,
                                              const std::unordered_map<std::string, Span>& spans) const;
  storage::StorageResult<std::unordered_map<std::string, std::int64_t>> write_in(storage::Connection& connection,
                                                                                 Numbered& chunk) const;

  storage::DatabaseHandle& database_;
  std::unordered_map<std::string, std::int64_t> next_sequence_;
};

}  // namespace brindlemoor::events
