#include "events/event_json.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::events {
namespace {

template <class Json>
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Kept text is the compact form of an object, which parses.
template <class Json>
Json payload_value(const CanonicalEvent& event) {
  if (!event.payload_text.empty()) return Json::parse(event.payload_text);
  return event.payload.is_object() ? Json(event.payload) : Json::object();
}

}  // namespace

template <class Json>
Json write_canonical_event(const CanonicalEvent& event) {
  Json out = Json::object();
  out["id"] = event.id;
  out["itemId"] = optional_text<Json>(event.item_id);
  out["kind"] = std::string(canonical_event_kind_name(event.kind));
  out["occurredAt"] = event.occurred_at;
  out["payload"] = payload_value<Json>(event);
  out["role"] = optional_text<Json>(event.role);
  out["runId"] = event.run_id;
  out["sequence"] = event.sequence;
  out["status"] = optional_text<Json>(event.status);
  out["text"] = optional_text<Json>(event.text);
  out["title"] = optional_text<Json>(event.title);
  out["turnId"] = optional_text<Json>(event.turn_id);
  return out;
}

template <class Json>
Json write_run_output_chunk(const RunOutputChunk& chunk) {
  Json out = Json::object();
  out["id"] = chunk.id;
  out["occurredAt"] = chunk.occurred_at;
  out["sequence"] = chunk.sequence;
  out["stream"] = std::string(run_output_stream_name(chunk.stream));
  out["text"] = chunk.text;
  return out;
}

void write_canonical_event_text(support::JsonTextWriter& out, const CanonicalEvent& event) {
  out.begin_object();
  out.key("id");
  out.string(event.id);
  out.key("itemId");
  out.optional_string(event.item_id);
  out.key("kind");
  out.string(canonical_event_kind_name(event.kind));
  out.key("occurredAt");
  out.string(event.occurred_at);
  out.key("payload");
  if (!event.payload_text.empty()) {
    out.raw(event.payload_text);
  } else if (event.payload.is_object()) {
    out.value(event.payload);
  } else {
    out.raw("{}");
  }
  out.key("role");
  out.optional_string(event.role);
  out.key("runId");
  out.string(event.run_id);
  out.key("sequence");
  out.number(event.sequence);
  out.key("status");
  out.optional_string(event.status);
  out.key("text");
  out.optional_string(event.text);
  out.key("title");
  out.optional_string(event.title);
  out.key("turnId");
  out.optional_string(event.turn_id);
  out.end_object();
}

void write_run_output_chunk_text(support::JsonTextWriter& out, const RunOutputChunk& chunk) {
  out.begin_object();
  out.key("id");
  out.string(chunk.id);
  out.key("occurredAt");
  out.string(chunk.occurred_at);
  out.key("sequence");
  out.number(chunk.sequence);
  out.key("stream");
  out.string(run_output_stream_name(chunk.stream));
  out.key("text");
  out.string(chunk.text);
  out.end_object();
}

template nlohmann::json write_canonical_event<nlohmann::json>(const CanonicalEvent&);
template nlohmann::ordered_json write_canonical_event<nlohmann::ordered_json>(const CanonicalEvent&);
template nlohmann::json write_run_output_chunk<nlohmann::json>(const RunOutputChunk&);
template nlohmann::ordered_json write_run_output_chunk<nlohmann::ordered_json>(const RunOutputChunk&);

}  // namespace brindlemoor::events
