#include "agent_output/goose_record.hpp"

#include <string>
#include <utility>

#include "agent_output/json_operations.hpp"
#include "agent_output/tool_payloads.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

bool shows_text(const json& message) {
  const json* role = json_member(message, "role");
  if (role == nullptr || !role->is_string() || role->get_ref<const std::string&>() != "assistant") return false;
  const json* metadata = json_member(message, "metadata");
  const json* visible = metadata != nullptr ? json_member(*metadata, "userVisible") : nullptr;
  return !(visible != nullptr && visible->is_boolean() && !visible->get<bool>());
}

ProviderEvent tool_request(const json& block) {
  const json* call = json_member(block, "toolCall");
  const json empty;
  const json& outer = call != nullptr ? *call : empty;
  const json* value = json_member(outer, "value");
  const json& request = value != nullptr ? *value : outer;
  GooseToolPayload payload{.name = json_member_or_null(request, "name"),
                           .input = json_member_or_null(request, "arguments"),
                           .output = std::nullopt,
                           .status = "inProgress",
                           .is_error = std::nullopt};
  return provider::ToolStarted{json_first_string_field(block, {"id"}),
                               write_tool_payload(ToolPayload{std::move(payload)})};
}

ProviderEvent tool_response(const json& block) {
  const json* result_member = json_member(block, "toolResult");
  const json empty;
  const json& result = result_member != nullptr ? *result_member : empty;
  const json* value_member = json_member(result, "value");
  const bool failed = json_string_member(result, "status") == "error" ||
                      (value_member != nullptr && json_member_is_true(*value_member, "isError")) ||
                      json_member_is_true(result, "isError");
  const json& value = value_member != nullptr ? *value_member : result;
  const json* content = json_member(value, "content");
  GooseToolPayload payload{.name = std::nullopt,
                           .input = std::nullopt,
                           .output = collect_value_text(content != nullptr ? *content : value),
                           .status = failed ? "failed" : "completed",
                           .is_error = failed};
  return provider::ToolResult{json_first_string_field(block, {"id"}),
                              write_tool_payload(ToolPayload{std::move(payload)})};
}

std::optional<ProviderEvent> content_event(const json& message, const std::optional<std::string>& message_id,
                                           const json& block) {
  const auto type = json_string_member(block, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    auto text = json_string_member(block, "text");
    if (!text || !shows_text(message)) return std::nullopt;
    return provider::AssistantDelta{std::string(*text), message_id};
  }
  if (*type == "thinking") {
    auto text = json_string_member(block, "thinking");
    if (!text) return std::nullopt;
    return provider::Reasoning{std::string(*text), message_id};
  }
  if (*type == "toolRequest") return tool_request(block);
  if (*type == "toolResponse") return tool_response(block);
  if (*type == "actionRequired") {
    const json* id = json_member(block, "id");
    return provider::ApprovalRequested{block, id != nullptr ? std::optional<json>(*id) : std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ProviderEvent>> normalize_goose_record(const json& record) {
  const auto type = json_string_member(record, "type");
  if (!type) return std::nullopt;
  std::vector<ProviderEvent> events;
  if (*type == "complete") {
    events.push_back(provider::Usage{record});
    events.push_back(provider::TurnCompleted{});
    return events;
  }
  if (*type == "notification") {
    events.push_back(provider::RawRecord{record});
    return events;
  }
  if (*type != "message") return std::nullopt;
  const json message = json_member_or_null(record, "message");
  const json* content = json_member(message, "content");
  if (content == nullptr || !content->is_array()) return std::nullopt;
  const auto message_id = json_first_string_field(message, {"id"});
  for (const auto& block : *content) {
    if (auto event = content_event(message, message_id, block)) events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace brindlemoor::agent_output
