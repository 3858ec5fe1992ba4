#pragma once
// One provider event, or a record no normaliser understood, to exactly one
// canonical event.

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"
#include "records/event_records.hpp"

namespace brindlemoor::events {

using agent_output::ProviderEvent;
using agent_output::ProviderEventOrigin;

// What a normaliser hands on: its provider event, or (origin none) the
// redacted record itself.
struct StructuredItem {
  ProviderEventOrigin origin = ProviderEventOrigin::none;
  std::variant<ProviderEvent, nlohmann::json> item;
};

// Never fails. A parsed record that reports a provider error wins over the
// item; a "turn-failed" result sets `provider_error`. `record` is the record
// as it was read, or null when the caller has none.
CanonicalEvent normalize_structured_record(bool& provider_error, std::string run_id, std::string occurred_at,
                                           StructuredItem item, const nlohmann::json& record);

// A started or completed activity: tool-like item types ("mcp_tool_call",
// "web_search", ...) become tool events titled "Activity", others a runtime
// "Provider activity".
CanonicalEvent normalize_activity_record(std::string run_id, std::string occurred_at,
                                         const std::optional<std::string>& item_id,
                                         const std::optional<std::string>& item_type, nlohmann::json value,
                                         bool started);

// An assistant event of the kind with no text and no turn, the payload taken
// as an object.
CanonicalEvent normalize_assistant_record(std::string run_id, std::string occurred_at, CanonicalEventKind kind,
                                          const std::optional<std::string>& item_id, nlohmann::json payload,
                                          std::string title, std::string status);

}  // namespace brindlemoor::events
