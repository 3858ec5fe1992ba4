#include "agent_output/opencode_event.hpp"

#include <utility>

#include "agent_output/bounded_value.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/opencode_tool.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::string_view default_error = "OpenCode returned an error.";

std::string normalized_type(const json& value, std::initializer_list<std::string_view> keys) {
  return remove_chars(ascii_lower(json_first_string_field(value, keys).value_or("")), '/', '.', '_', '-');
}

// What one line says, read once from its sanitised value.
struct OpenCodeValues {
  const json& line;
  const json& part;
  std::string event_type;
  std::string part_type;
  std::optional<std::string> item_id;
  std::optional<std::string> session_id;
  std::string text;
  std::string status;

  explicit OpenCodeValues(const json& value)
      : line(value), part(json_member(value, "part") != nullptr ? *json_member(value, "part") : value) {
    event_type = normalized_type(line, {"type", "event", "kind"});
    part_type = normalized_type(part, {"type", "kind"});
    item_id = json_first_string_field(line, {"partID", "partId", "part_id", "itemID", "itemId"});
    if (!item_id) item_id = json_first_string_field(part, {"id", "partID", "partId", "callID", "callId"});
    session_id = extract_opencode_session_id(line);
    auto found = json_first_string_field(line, {"text", "delta", "content"});
    if (!found) found = json_first_string_field(part, {"text", "delta", "content"});
    text = clip_opencode_text(found.value_or(""));
    auto state_status = json_first_string_field(part, {"status"});
    if (!state_status && part.is_object()) {
      const json* state = json_member(part, "state");
      if (state != nullptr) state_status = json_first_string_field(*state, {"status"});
    }
    if (!state_status) state_status = json_first_string_field(line, {"status"});
    status = ascii_lower(state_status.value_or(""));
  }

  // A call that ended in an error has ended too.
  bool finished() const { return is_one_of(status, "done", "success", "completed", "error"); }

  json usage() const {
    json usage = json::object();
    for (const json* source : {&line, &part}) {
      if (!source->is_object()) continue;
      for (const std::string_view key : {"tokens", "usage", "cost", "costUsd", "cost_usd"}) {
        const json* value = json_member(*source, key);
        if (value != nullptr && !usage.contains(key)) usage[std::string(key)] = *value;
      }
    }
    return usage;
  }

  std::optional<std::int64_t> code() const {
    const json* value = json_member(line, "code");
    return value != nullptr ? json_value_as_integer(*value) : std::nullopt;
  }

  ProviderEvent error(bool read_part) const {
    auto message = json_first_string_field(line, {"message", "error"});
    if (!message && read_part) message = json_first_string_field(part, {"message", "error"});
    return provider::AgentError{code(), message.value_or(std::string(default_error))};
  }

  ProviderEvent tool(bool completed) const { return normalize_opencode_tool_part(part, item_id, completed); }
};

ProviderEvent fallback(const OpenCodeValues& values) {
  if (json_member(values.line, "error") != nullptr) return values.error(false);
  if (values.part_type == "text") return provider::AssistantDelta{values.text, values.item_id};
  if (values.part_type == "tool") return values.tool(values.finished());
  return provider::RawRecord{values.line};
}

ProviderEvent dispatch(const OpenCodeValues& values) {
  const std::string& type = values.event_type;
  if (is_one_of(type, "sessioncreated", "sessionstarted")) return provider::SessionStarted{values.session_id};
  if (is_one_of(type, "sessionupdated", "sessionstatus", "stepstart"))
    return provider::SessionUpdated{values.session_id};
  if (is_one_of(type, "stepfinish", "stepfinished", "usage")) {
    auto usage = values.usage();
    if (!usage.empty()) return provider::Usage{std::move(usage)};
    if (type == "usage") return fallback(values);
    return provider::SessionUpdated{values.session_id};
  }
  if (is_one_of(type, "messagestart", "turnstart")) return provider::TurnStarted{values.session_id, values.item_id};
  if (is_one_of(type, "messagecompleted", "turnfinish", "turncompleted")) {
    return provider::TurnCompleted{values.session_id, values.item_id};
  }
  if (is_one_of(type, "text", "textdelta", "assistant", "assistantmessage")) {
    return provider::AssistantDelta{values.text, values.item_id};
  }
  if (is_one_of(type, "thinking", "reasoning", "reasoningdelta"))
    return provider::Reasoning{values.text, values.item_id};
  if (is_one_of(type, "tooluse", "toolcall", "toolstart", "toolrunning")) return values.tool(values.finished());
  if (is_one_of(type, "toolresult", "toolfinish", "toolcompleted")) return values.tool(true);
  if (is_one_of(type, "patch", "filewrite", "filechange", "filechanged")) {
    return provider::FileChange{values.item_id, build_opencode_file_change_payload(values.part, "completed")};
  }
  if (is_one_of(type, "permissionasked", "permissionrequested", "approvalrequested")) {
    const json* id = json_member(values.line, "id");
    if (id == nullptr) id = json_member(values.part, "id");
    return provider::ApprovalRequested{values.part, id != nullptr ? std::optional<json>(*id) : std::nullopt};
  }
  if (is_one_of(type, "error", "sessionerror", "messageerror")) return values.error(true);
  return fallback(values);
}

}  // namespace

std::optional<std::string> extract_opencode_session_id(const json& value) {
  if (!value.is_object()) return std::nullopt;
  for (const std::string_view key : {"sessionID", "sessionId", "session_id"}) {
    const json* id = json_member(value, key);
    if (id == nullptr) continue;
    if (id->is_string()) return checked_session_id(id->get<std::string>());
    break;
  }
  if (const json* session = json_member(value, "session")) {
    if (const json* id = json_member(*session, "id")) {
      if (id->is_string()) return checked_session_id(id->get<std::string>());
    }
  }
  if (const json* part = json_member(value, "part")) {
    if (auto id = extract_opencode_session_id(*part)) return id;
  }
  if (const json* message = json_member(value, "message")) return extract_opencode_session_id(*message);
  return std::nullopt;
}

std::expected<OpenCodeLine, ClaudeLineError> normalize_opencode_event(std::string_view line) {
  auto parsed = read_json_line(line);
  if (!parsed) {
    return std::unexpected(parsed.error() == ClaudeLineError::LineTooLong ? ClaudeLineError::LineTooLong
                                                                          : ClaudeLineError::InvalidJson);
  }
  return normalize_opencode_value(std::move(*parsed));
}

OpenCodeLine normalize_opencode_value(json line) {
  auto session_id = extract_opencode_session_id(line);
  const json value = sanitize_opencode_value(std::move(line));
  return OpenCodeLine{std::move(session_id), dispatch(OpenCodeValues(value))};
}

}  // namespace brindlemoor::agent_output
