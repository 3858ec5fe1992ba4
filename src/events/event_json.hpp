#pragma once
// A run's events and output chunks in the JSON form the front end receives
// with each agent run.

#include "records/event_records.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::events {

// Kinds and streams as their stored words.
std::span<const std::string_view> enum_names(support::Tag<CanonicalEventKind>);
std::span<const std::string_view> enum_names(support::Tag<RunOutputStream>);

// A stored payload text is written as the object it holds.
const support::RecordReader<CanonicalEvent>& record_reader(support::Tag<CanonicalEvent>);
const support::RecordReader<RunOutputChunk>& record_reader(support::Tag<RunOutputChunk>);

// The twelve keys of an event; absent texts are null, the kind is its text and
// the payload is always an object. Declared key order in a
// nlohmann::ordered_json, sorted in a nlohmann::json.
template <class Json>
Json write_canonical_event(const CanonicalEvent& event);

// id, occurredAt, sequence, stream, text: the run id is not repeated.
template <class Json>
Json write_run_output_chunk(const RunOutputChunk& chunk);

}  // namespace brindlemoor::events
