#include "events/canonical_event.hpp"

#include <utility>

#include "events/event_payloads.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::events {

CanonicalEvent new_canonical_event(std::string run_id, std::string occurred_at, CanonicalEventKind kind) {
  CanonicalEvent event;
  event.id = support::new_uuid_text();
  event.run_id = std::move(run_id);
  event.occurred_at = std::move(occurred_at);
  event.kind = kind;
  return event;
}

std::string cut_event_text(std::string_view text) {
  return std::string(support::cut_at_char_count(text, event_text_char_limit));
}

CanonicalEvent malformed_output_event(std::string run_id, std::string occurred_at) {
  auto event = new_canonical_event(std::move(run_id), std::move(occurred_at), CanonicalEventKind::Runtime);
  event.role = "system";
  event.status = "info";
  event.title = "Output unavailable";
  event.text = "One structured activity entry could not be displayed.";
  event.payload = support::write_record<nlohmann::json>(OutputIssue{.code = "malformed-json"});
  return event;
}

CanonicalEvent plain_text_response_event(std::string run_id, std::string occurred_at, std::string_view text) {
  auto event = new_canonical_event(std::move(run_id), std::move(occurred_at), CanonicalEventKind::AssistantMessage);
  event.role = "assistant";
  event.status = "completed";
  event.title = "Agent response";
  event.text = cut_event_text(text);
  return event;
}

}  // namespace brindlemoor::events
