#include "events/event_json.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::events {
namespace {

template <class Json>
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

template <class Json>
Json write_canonical_event(const CanonicalEvent& event) {
  Json out = Json::object();
  out["id"] = event.id;
  out["itemId"] = optional_text<Json>(event.item_id);
  out["kind"] = std::string(canonical_event_kind_name(event.kind));
  out["occurredAt"] = event.occurred_at;
  out["payload"] = event.payload.is_object() ? Json(event.payload) : Json::object();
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

template nlohmann::json write_canonical_event<nlohmann::json>(const CanonicalEvent&);
template nlohmann::ordered_json write_canonical_event<nlohmann::ordered_json>(const CanonicalEvent&);
template nlohmann::json write_run_output_chunk<nlohmann::json>(const RunOutputChunk&);
template nlohmann::ordered_json write_run_output_chunk<nlohmann::ordered_json>(const RunOutputChunk&);

}  // namespace brindlemoor::events
