#pragma once
// A run's events and output chunks in the JSON form the front end receives
// with each agent run.

#include "records/event_records.hpp"

namespace brindlemoor::events {

// The twelve keys of an event; absent texts are null, the kind is its text and
// the payload is always an object. Declared key order in a
// nlohmann::ordered_json, sorted in a nlohmann::json.
template <class Json>
Json write_canonical_event(const CanonicalEvent& event);

// id, occurredAt, sequence, stream, text: the run id is not repeated.
template <class Json>
Json write_run_output_chunk(const RunOutputChunk& chunk);

}  // namespace brindlemoor::events
