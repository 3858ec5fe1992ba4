#include "events/structured_record.hpp"

#include <array>
#include <utility>

#include "agent_output/json_operations.hpp"
#include "events/canonical_event.hpp"
#include "events/event_payloads.hpp"
#include "events/payload_redaction.hpp"
#include "events/usage_payload.hpp"
#include "support/text/ascii_text.hpp"

namespace brindlemoor::events {

using agent_output::collect_value_text;
using agent_output::detect_provider_error;
using agent_output::json_value_as_object;
using agent_output::replace_chars;
using nlohmann::json;
namespace provider = agent_output::provider;

namespace {

using Kind = CanonicalEventKind;

// The fixed texts of one mapped event; the rest comes from the variant.
struct Shape {
  Kind kind;
  const char* role;
  const char* title;   // nullptr: none
  const char* status;  // nullptr: none
};

CanonicalEvent shaped(const std::string& run_id, const std::string& occurred_at, Shape shape) {
  auto event = new_canonical_event(run_id, occurred_at, shape.kind);
  event.role = shape.role;
  if (shape.title != nullptr) event.title = shape.title;
  if (shape.status != nullptr) event.status = shape.status;
  return event;
}

constexpr Shape agent_error{Kind::TurnFailed, "system", "Agent error", "failed"};
constexpr Shape provider_event{Kind::Runtime, "system", "Provider event", nullptr};

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

bool tool_result_failed(const json& payload) {
  if (!payload.is_object()) return false;
  if (agent_output::json_member_is_true(payload, "isError") || agent_output::json_member_is_true(payload, "is_error")) {
    return true;
  }
  const auto status = payload.find("status");
  return status != payload.end() && status->is_string() &&
         (status->get_ref<const std::string&>() == "error" || status->get_ref<const std::string&>() == "failed" ||
          status->get_ref<const std::string&>() == "declined");
}

// Why a call failed, in its agent's words: the reason the reader kept, else
// what the call gave back. The run's detail shows it, so that a run whose
// tool was refused says why nothing changed.
std::optional<std::string> tool_failure_text(const json& payload) {
  for (const std::string_view key : {"error", "content", "output", "aggregatedOutput", "aggregated_output"}) {
    const json* value = agent_output::json_member(payload, key);
    if (value == nullptr) continue;
    auto text = non_empty(collect_value_text(*value));
    if (text) return text;
  }
  return std::nullopt;
}

// Maps one provider event; run id and time are filled in by the caller's completion.
class ProviderEventMapper {
 public:
  ProviderEventMapper(const std::string& run_id, const std::string& occurred_at)
      : run_id_(run_id), occurred_at_(occurred_at) {}

  CanonicalEvent operator()(provider::RpcResponse& response) const {
    if (response.error) {
      auto event = shaped(run_id_, occurred_at_, agent_error);
      event.text = non_empty(collect_value_text(*response.error));
      event.payload = json_value_as_object(response.result ? std::move(*response.result) : std::move(*response.error));
      return event;
    }
    if (response.result && response.result->is_object() && detect_provider_error(*response.result)) {
      auto event = shaped(run_id_, occurred_at_, agent_error);
      event.payload = std::move(*response.result);
      return event;
    }
    auto event = shaped(run_id_, occurred_at_, {Kind::Runtime, "system", "Provider response", nullptr});
    if (response.result) event.payload = json_value_as_object(std::move(*response.result));
    return event;
  }
  CanonicalEvent operator()(provider::SessionStarted& session) const { return session_event(session.thread_id); }
  CanonicalEvent operator()(provider::SessionUpdated& session) const { return session_event(session.thread_id); }
  CanonicalEvent operator()(provider::TurnStarted& turn) const {
    return turn_event({Kind::TurnStarted, "system", "Turn started", "running"}, turn.turn_id);
  }
  CanonicalEvent operator()(provider::TurnCompleted& turn) const {
    return turn_event({Kind::TurnCompleted, "system", "Turn completed", "completed"}, turn.turn_id);
  }
  CanonicalEvent operator()(provider::TurnInterrupted& turn) const {
    return turn_event({Kind::Runtime, "system", "Turn stopped", "interrupted"}, turn.turn_id);
  }
  CanonicalEvent operator()(provider::TurnFailed& turn) const {
    auto event = turn_event({Kind::TurnFailed, "system", "Turn failed", "failed"}, turn.turn_id);
    event.text = std::move(turn.error);
    return event;
  }
  CanonicalEvent operator()(provider::ActivityStarted& activity) const {
    return normalize_activity_record(run_id_, occurred_at_, activity.item_id, activity.item_type,
                                     std::move(activity.value), true);
  }
  CanonicalEvent operator()(provider::ActivityCompleted& activity) const {
    return normalize_activity_record(run_id_, occurred_at_, activity.item_id, activity.item_type,
                                     std::move(activity.value), false);
  }
  CanonicalEvent operator()(provider::AssistantMessage& message) const {
    return item_text({Kind::AssistantMessage, "assistant", "Agent response", "completed"}, message);
  }
  CanonicalEvent operator()(provider::UserMessage& message) const {
    return item_text({Kind::UserMessage, "user", "User message", "completed"}, message);
  }
  CanonicalEvent operator()(provider::Reasoning& reasoning) const {
    return item_text({Kind::Reasoning, "assistant", "Reasoning", "streaming"}, reasoning);
  }
  CanonicalEvent operator()(provider::Plan& plan) const {
    return item_text({Kind::Plan, "assistant", "Plan", "streaming"}, plan);
  }
  CanonicalEvent operator()(provider::AssistantDelta& delta) const {
    return item_text({Kind::AssistantDelta, "assistant", nullptr, "streaming"}, delta);
  }
  CanonicalEvent operator()(provider::ToolStarted& tool) const {
    return normalize_assistant_record(run_id_, occurred_at_, Kind::ToolStarted, tool.item_id, std::move(tool.payload),
                                      "Command", "running");
  }
  CanonicalEvent operator()(provider::ToolProgress& progress) const {
    return item_text({Kind::ToolProgress, "assistant", "Command output", "running"}, progress);
  }
  CanonicalEvent operator()(provider::ToolResult& tool) const {
    const bool failed = tool_result_failed(tool.payload);
    auto reason = failed ? tool_failure_text(tool.payload) : std::nullopt;
    auto event = normalize_assistant_record(run_id_, occurred_at_, Kind::ToolResult, tool.item_id,
                                            std::move(tool.payload), "Command", failed ? "failed" : "completed");
    event.text = std::move(reason);
    return event;
  }
  CanonicalEvent operator()(provider::FileChange& change) const {
    return normalize_assistant_record(run_id_, occurred_at_, Kind::FileChange, change.item_id,
                                      std::move(change.payload), "File change", "completed");
  }
  CanonicalEvent operator()(provider::ApprovalRequested& approval) const {
    auto event =
        shaped(run_id_, occurred_at_, {Kind::ApprovalRequested, "system", "Approval required", "waiting-input"});
    event.text = "Review the requested agent action before continuing.";
    event.payload = json_value_as_object(std::move(approval.value));
    if (approval.request_id) {
      event.payload.update(
          support::write_record<json>(ApprovalRequestId{.request_id = std::move(*approval.request_id)}));
    }
    return event;
  }
  CanonicalEvent operator()(provider::Usage& usage) const {
    auto event = shaped(run_id_, occurred_at_, {Kind::UsageUpdated, "system", "Usage", nullptr});
    event.payload = normalize_structured_payload(usage.value);
    return event;
  }
  CanonicalEvent operator()(provider::AgentError& error) const {
    auto event = shaped(run_id_, occurred_at_, agent_error);
    event.text = std::move(error.message);
    return event;
  }
  CanonicalEvent operator()(provider::RawRecord& raw) const {
    auto event = shaped(run_id_, occurred_at_, provider_event);
    event.payload = json_value_as_object(std::move(raw.value));
    return event;
  }

 private:
  CanonicalEvent session_event(std::optional<std::string>& thread_id) const {
    auto event = shaped(run_id_, occurred_at_, {Kind::Runtime, "system", "Provider session", nullptr});
    event.payload = support::write_record<json>(ProviderSession{.thread_id = std::move(thread_id)});
    return event;
  }
  CanonicalEvent turn_event(Shape shape, std::optional<std::string>& turn_id) const {
    auto event = shaped(run_id_, occurred_at_, shape);
    event.turn_id = std::move(turn_id);
    return event;
  }
  template <class TextItem>
  CanonicalEvent item_text(Shape shape, TextItem& item) const {
    auto event = shaped(run_id_, occurred_at_, shape);
    event.text = std::move(item.text);
    event.item_id = std::move(item.item_id);
    return event;
  }

  const std::string& run_id_;
  const std::string& occurred_at_;
};

CanonicalEvent unnormalised_record(const std::string& run_id, const std::string& occurred_at, json value) {
  auto event = shaped(run_id, occurred_at, detect_provider_error(value) ? agent_error : provider_event);
  event.text = non_empty(collect_value_text(value));
  event.payload = json_value_as_object(std::move(value));
  return event;
}

}  // namespace

CanonicalEvent normalize_assistant_record(std::string run_id, std::string occurred_at, CanonicalEventKind kind,
                                          const std::optional<std::string>& item_id, json payload, std::string title,
                                          std::string status) {
  auto event = new_canonical_event(std::move(run_id), std::move(occurred_at), kind);
  event.role = "assistant";
  event.title = std::move(title);
  event.status = std::move(status);
  event.item_id = item_id;
  event.payload = json_value_as_object(std::move(payload));
  return event;
}

CanonicalEvent normalize_activity_record(std::string run_id, std::string occurred_at,
                                         const std::optional<std::string>& item_id,
                                         const std::optional<std::string>& item_type, json value, bool started) {
  static constexpr std::array<std::string_view, 6> tool_words{"tool", "command", "file", "web", "search", "mcp"};
  const std::string word = replace_chars(support::ascii_lower(item_type.value_or("Activity")), '_', '-', "");
  const bool tool_like = std::ranges::any_of(tool_words, [&](std::string_view part) { return word.contains(part); });
  if (tool_like) {
    const bool failed = !started && tool_result_failed(value);
    auto reason = failed ? tool_failure_text(value) : std::nullopt;
    auto event = normalize_assistant_record(std::move(run_id), std::move(occurred_at),
                                            started ? Kind::ToolStarted : Kind::ToolResult, item_id, std::move(value),
                                            "Activity", started ? "running" : (failed ? "failed" : "completed"));
    event.text = std::move(reason);
    return event;
  }
  auto event = new_canonical_event(std::move(run_id), std::move(occurred_at), Kind::Runtime);
  event.role = "system";
  event.title = "Provider activity";
  event.item_id = item_id;
  event.payload = json_value_as_object(std::move(value));
  return event;
}

CanonicalEvent normalize_structured_record(bool& provider_error, std::string run_id, std::string occurred_at,
                                           StructuredItem item, const json& record) {
  // Built where it is returned: a default event first would make an empty
  // payload only to drop it.
  CanonicalEvent event = [&] {
    if (record.is_object() && detect_provider_error(record)) {
      auto failed = shaped(run_id, occurred_at, agent_error);
      failed.text = non_empty(collect_value_text(record));
      failed.payload = json_value_as_object(redact_json_value(record));
      return failed;
    }
    if (item.origin == ProviderEventOrigin::none || std::holds_alternative<json>(item.item)) {
      auto* value = std::get_if<json>(&item.item);
      return unnormalised_record(run_id, occurred_at, value != nullptr ? std::move(*value) : json(nullptr));
    }
    return std::visit(ProviderEventMapper(run_id, occurred_at), std::get<ProviderEvent>(item.item));
  }();
  if (event.kind == Kind::TurnFailed) provider_error = true;
  if (event.text) *event.text = cut_event_text(*event.text);
  return event;
}

}  // namespace brindlemoor::events
