#pragma once
// The black box's events are told apart by their sequence: the timeline
// pages by it and the search indexes are keyed by it. Older builds left it
// to the writer to number rows once; an older or imported database may hold
// two events with the same number. This numbers such events apart, keeping
// every event and their order, and makes the sequence index UNIQUE, so the
// database itself holds it from then on.

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Runs at every start-up within the schema migration, before the black
// box's indexes are made; on a database whose sequence index is unique
// already it reads the schema alone. Where events shared a number, the
// search indexes and counts are dropped, to be made again from the events.
StorageResult<void> ensure_unique_event_sequence(Connection& connection);

}  // namespace brindlemoor::storage
