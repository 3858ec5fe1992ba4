#include "events/event_json.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::events {
namespace {

// Kept text is the compact form of an object, which parses.
nlohmann::ordered_json payload_value(const CanonicalEvent& event) {
  if (!event.payload_text.empty()) return nlohmann::ordered_json::parse(event.payload_text);
  return event.payload.is_object() ? nlohmann::ordered_json(event.payload) : nlohmann::ordered_json::object();
}

// The body's members as members of the event, for its table.
template <class T>
T CanonicalEvent::*event_member(T EventBody::*member) {
  return member;
}

support::Field<CanonicalEvent> payload_field() {
  support::Field<CanonicalEvent> f;
  f.key = "payload";
  f.read = [](CanonicalEvent& event, const nlohmann::json& value) {
    return support::detail::read_value(value, event.payload);
  };
  f.write = payload_value;
  f.write_text = [](support::JsonTextWriter& out, const CanonicalEvent& event) {
    if (!event.payload_text.empty()) return out.raw(event.payload_text);
    if (event.payload.is_object()) return out.value(event.payload);
    out.raw("{}");
  };
  return f;
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<CanonicalEventKind>) { return canonical_event_kind_words; }

std::span<const std::string_view> enum_names(support::Tag<RunOutputStream>) { return run_output_stream_words; }

const support::RecordReader<CanonicalEvent>& record_reader(support::Tag<CanonicalEvent>) {
  using R = CanonicalEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "CanonicalEvent", support::UnknownKeys::ignore,
      {field("id", &R::id), field("itemId", event_member(&EventBody::item_id)),
       field("kind", event_member(&EventBody::kind)), field("occurredAt", &R::occurred_at), payload_field(),
       field("role", event_member(&EventBody::role)), field("runId", &R::run_id), field("sequence", &R::sequence),
       field("status", event_member(&EventBody::status)), field("text", event_member(&EventBody::text)),
       field("title", event_member(&EventBody::title)), field("turnId", event_member(&EventBody::turn_id))});
  return reader;
}

const support::RecordReader<RunOutputChunk>& record_reader(support::Tag<RunOutputChunk>) {
  using R = RunOutputChunk;
  using support::field;
  static const support::RecordReader<R> reader(
      "RunOutputChunk", support::UnknownKeys::ignore,
      {field("id", &R::id), field("occurredAt", &R::occurred_at), field("sequence", &R::sequence),
       field("stream", &R::stream), field("text", &R::text)});
  return reader;
}

template <class Json>
Json write_canonical_event(const CanonicalEvent& event) {
  return support::write_record<Json>(event);
}

template <class Json>
Json write_run_output_chunk(const RunOutputChunk& chunk) {
  return support::write_record<Json>(chunk);
}

template nlohmann::json write_canonical_event<nlohmann::json>(const CanonicalEvent&);
template nlohmann::ordered_json write_canonical_event<nlohmann::ordered_json>(const CanonicalEvent&);
template nlohmann::json write_run_output_chunk<nlohmann::json>(const RunOutputChunk&);
template nlohmann::ordered_json write_run_output_chunk<nlohmann::ordered_json>(const RunOutputChunk&);

}  // namespace brindlemoor::events
