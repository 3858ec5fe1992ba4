#include "agent_output/generic_record.hpp"

#include <array>
#include <utility>

#include "agent_output/bounded_value.hpp"
#include "agent_output/generic_stream_facts.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/line_reading.hpp"
#include "agent_output/opencode_event.hpp"
#include "agent_output/tool_payloads.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::string_view denied_permissions =
    "The agent could not complete this turn because headless tool permissions were denied. Review the CLI's "
    "permissions and retry.";

std::string string_or_empty(const json& value, std::string_view key) {
  return json_first_string_field(value, {key}).value_or("");
}

std::string type_of(const json& value) { return string_or_empty(value, "type"); }

template <class... Words>
bool contains_any(std::string_view text, Words... words) {
  return (text.contains(words) || ...);
}

bool is_non_null(const json& line, std::string_view key) {
  const json* value = json_member(line, key);
  return value != nullptr && !value->is_null();
}

// Whether an agent that declared its mark `declared` bears `mark`.
template <class Mark>
bool honours(Mark declared, Mark mark) {
  return declared == Mark::any || declared == mark;
}

std::optional<json> copy_of(const json& value, std::string_view key) {
  const json* found = json_member(value, key);
  return found != nullptr ? std::optional<json>(*found) : std::nullopt;
}

std::string collect_generic_text(const json& value) {
  if (value.is_string()) return clip_event_text(value.get_ref<const std::string&>());
  if (value.is_array()) {
    std::string joined;
    for (const auto& element : value) {
      auto text = collect_generic_text(element);
      if (text.empty()) continue;
      if (!joined.empty()) joined.push_back('\n');
      joined += text;
    }
    return clip_event_text(joined);
  }
  if (value.is_object()) {
    for (const std::string_view key : {"text", "text_delta", "response", "content", "message", "output", "result"}) {
      const json* found = json_member(value, key);
      if (found == nullptr) continue;
      auto text = collect_generic_text(*found);
      if (!text.empty()) return text;
    }
  }
  return {};
}

std::vector<std::string> collect_text_parts(const json& content) {
  std::vector<std::string> parts;
  if (!content.is_array()) return parts;
  for (const auto& part : content) {
    if (type_of(part) != "text") continue;
    if (auto text = json_first_string_field(part, {"text"})) parts.push_back(std::move(*text));
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

bool matches_known_event_name(std::string_view a, std::string_view b) {
  static constexpr std::array<std::string_view, 10> words{"complete", "completed", "done",   "finish", "finished",
                                                          "success",  "succeeded", "exited", "stop",   "stopped"};
  return std::ranges::any_of(words, [&](std::string_view word) { return a.contains(word) || b.contains(word); });
}

bool generic_tool_name_key(const json& value, std::string_view kind) {
  if (contains_any(kind, "command", "tool")) return true;
  return value.is_object() && (value.contains("command") || value.contains("cmd") || value.contains("toolCall") ||
                               value.contains("tool_use"));
}

const json* generic_input(const json& value) {
  if (const json* input = json_member(value, "input")) return input;
  if (const json* args = json_member(value, "args")) return args;
  if (const json* parameters = json_member(value, "parameters")) return parameters;
  const json* tool = json_member(value, "tool");
  return tool != nullptr && tool->is_object() ? json_member(*tool, "input") : nullptr;
}

CommandExecution extract_generic_tool_call(const json& value, std::string_view status) {
  const json* input = generic_input(value);
  auto command = json_first_string_field(value, {"command", "cmd"});
  if (!command && input != nullptr) command = json_first_string_field(*input, {"command", "cmd"});
  if (!command) command = json_first_string_field(value, {"name", "tool", "toolName", "toolId"});
  CommandExecution item;
  item.command = clip_event_text(command.value_or("tool"));
  item.status = status;
  if (input != nullptr) item.input = *input;
  for (const std::string_view key : {"output", "result", "content"}) {
    if (const json* output = json_member(value, key)) {
      item.aggregated_output = *output;
      break;
    }
  }
  return item;
}

// Whether the record says that its call failed, by the marks the agent uses.
bool reports_tool_failure(const json& record, ToolFailure declared) {
  if (honours(declared, ToolFailure::error_flag) &&
      (json_member_is_true(record, "isError") || json_member_is_true(record, "is_error"))) {
    return true;
  }
  const json* success = json_member(record, "success");
  return honours(declared, ToolFailure::success_flag) && success != nullptr && success->is_boolean() &&
         !success->get<bool>();
}

// An error text that is itself a JSON object ({"error": "..."}, as Cline
// gives it) stands for the words inside it.
std::optional<std::string> unwrapped_error_text(std::string text) {
  if (!text.starts_with('{')) return text;
  auto parsed = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!parsed || !parsed->value.is_object()) return text;
  auto inner = json_first_string_field(parsed->value, {"error", "message"});
  return inner && !inner->empty() ? std::move(inner) : std::optional(std::move(text));
}

// The agent's own words for a failed call: its error, else what the call printed.
std::string tool_failure_reason(const json& record, const json* output) {
  if (const json* error = json_member(record, "error")) {
    auto text = error->is_string() ? unwrapped_error_text(error->get<std::string>())
                                   : json_first_string_field(*error, {"message"});
    if (text && !text->empty()) return clip_event_text(*text);
  }
  if (output != nullptr) {
    auto text = collect_value_text(*output);
    if (!text.empty()) return clip_event_text(text);
  }
  return std::string(unexplained_tool_failure);
}

// A call that the agent names by "toolName", without a type.
ToolCallUpdate named_tool_call(const json& holder, std::string_view status) {
  ToolCallUpdate call;
  call.name = json_member_or_null(holder, "toolName");
  call.status = status;
  return call;
}

std::optional<json> extract_generic_usage(const json& line) {
  const json* result = json_member(line, "result");
  for (const json* found : {json_member(line, "stats"), json_member(line, "usage"),
                            result != nullptr ? json_member(*result, "stats") : nullptr,
                            result != nullptr ? json_member(*result, "usage") : nullptr}) {
    if (found != nullptr && found->is_object()) return *found;
  }
  return std::nullopt;
}

bool detect_generic_file_edit(const json& value, std::string_view kind) {
  if (contains_any(kind, "file", "patch", "write", "edit")) return true;
  return value.is_object() &&
         (value.contains("filePath") ||
          (value.contains("path") && (value.contains("content") || value.contains("diff") || value.contains("patch"))));
}

std::optional<std::uint64_t> non_negative_integer(const std::optional<json>& value) {
  const auto integer = value ? json_value_as_integer(*value) : std::nullopt;
  if (!integer || *integer < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*integer);
}

json build_generic_file_change(const json& value, std::string_view status) {
  const json* input = generic_input(value);
  const json& source = input != nullptr ? *input : value;
  auto path = json_first_string_field(source, {"path", "file", "filePath", "file_path"});
  if (!path) path = json_first_string_field(value, {"path", "file", "filePath", "file_path"});
  FileChangeSet item;
  item.status = status;
  if (!path) return write_tool_payload(ToolPayload{std::move(item)});

  FileChangeEntry change;
  change.path = std::move(*path);
  change.kind = ascii_lower(json_first_string_field(value, {"operation", "action"}).value_or("")) == "create"
                    ? "create"
                    : "update";
  copy_change_members(change, input, &value,
                      {"content", "diff", "patch", "oldString", "newString", "additions", "deletions"});
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  auto diff = string_held(change.diff);
  if (!diff) diff = string_held(change.patch);
  if (diff) {
    std::string_view rest = *diff;
    while (true) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!line.starts_with("+++") && !line.starts_with("---")) {
        if (line.starts_with('+')) ++additions;
        if (line.starts_with('-')) ++deletions;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  } else {
    additions = non_negative_integer(change.additions).value_or(count_text_lines(string_held(change.content)));
    deletions = non_negative_integer(change.deletions).value_or(count_text_lines(string_held(change.old_string)));
  }
  change.additions = additions;
  change.deletions = deletions;
  item.changes = std::vector{std::move(change)};
  return write_tool_payload(ToolPayload{std::move(item)});
}

ProviderEvent generic_agent_error(const json& line) {
  auto message = json_first_string_field(line, {"message", "error"});
  if (!message) {
    const json* error = json_member(line, "error");
    if (error != nullptr) message = json_first_string_field(*error, {"message"});
  }
  const json* code = json_member(line, "code");
  return provider::AgentError{code != nullptr ? json_value_as_integer(*code) : std::nullopt,
                              message.value_or("Agent returned an error.")};
}

std::string first_text(const json& line) {
  return json_first_string_field(line, {"text", "delta", "content", "message", "output", "result"}).value_or("");
}

ProviderEvent classify(const json& line, ToolFailure failure) {
  const std::string kind = remove_chars(
      ascii_lower(json_first_string_field(line, {"type", "event", "kind", "status"}).value_or("")), '/', '.', '_', '-');
  const std::string status = ascii_lower(json_first_string_field(line, {"status", "state"}).value_or(""));
  auto item_id = json_first_string_field(line, {"id", "itemId", "item_id", "callId", "call_id", "partId"});
  const std::string_view done_status = matches_known_event_name(status, kind) ? "completed" : "inProgress";

  if (kind == "usage") return provider::Usage{line};
  if (kind == "stepupdate") {
    if (const json* update = json_member(line, "step_update")) {
      const std::string step_type = ascii_lower(json_first_string_field(*update, {"step_type", "type"}).value_or(""));
      auto text = collect_generic_text(*update);
      if (!text.empty() && contains_any(step_type, "agent", "response", "message")) {
        return provider::AssistantMessage{std::move(text), item_id};
      }
      if (generic_tool_name_key(*update, step_type)) {
        return provider::ToolStarted{item_id,
                                     write_tool_payload(ToolPayload{extract_generic_tool_call(*update, "inProgress")})};
      }
    }
  }
  if (kind == "result") {
    const json* result = json_member(line, "result");
    const json* denied = result != nullptr ? json_member(*result, "denied_actions") : nullptr;
    if (denied != nullptr && denied->is_array() && !denied->empty()) {
      return provider::AgentError{std::nullopt, std::string(denied_permissions)};
    }
    auto text = collect_generic_text(result != nullptr ? *result : line);
    if (!text.empty()) return provider::AssistantMessage{std::move(text), item_id};
    if (auto usage = extract_generic_usage(line)) return provider::Usage{std::move(*usage)};
  }
  if (kind.contains("error") || json_member(line, "error") != nullptr) return generic_agent_error(line);
  if (contains_any(kind, "permission", "approval")) {
    return provider::ApprovalRequested{line, copy_of(line, "id")};
  }
  if (detect_generic_file_edit(line, kind)) {
    return provider::FileChange{item_id, build_generic_file_change(line, done_status)};
  }
  if (generic_tool_name_key(line, kind)) {
    auto item = extract_generic_tool_call(line, done_status);
    if (done_status == "completed") {
      if (reports_tool_failure(line, failure)) {
        auto reason = tool_failure_reason(line, item.aggregated_output ? &*item.aggregated_output : nullptr);
        mark_tool_failed(item, std::move(reason));
      }
      return provider::ToolResult{item_id, write_tool_payload(ToolPayload{std::move(item)})};
    }
    return provider::ToolStarted{item_id, write_tool_payload(ToolPayload{std::move(item)})};
  }
  if (contains_any(kind, "reason", "think")) return provider::Reasoning{first_text(line), item_id};
  if (contains_any(kind, "session", "thread", "conversation")) {
    auto session = extract_generic_session_id(line);
    if (contains_any(kind, "start", "create")) return provider::SessionStarted{std::move(session)};
    return provider::SessionUpdated{std::move(session)};
  }
  if (contains_any(kind, "turn", "message", "response", "result")) {
    if (matches_known_event_name(status, kind))
      return provider::TurnCompleted{extract_generic_session_id(line), item_id};
    if (kind.contains("start")) return provider::TurnStarted{extract_generic_session_id(line), item_id};
  }
  auto text = first_text(line);
  if (!text.empty()) return provider::AssistantMessage{std::move(text), item_id};
  return provider::RawRecord{line};
}

ProviderEvent type_only(std::string_view type) { return provider::RawRecord{json{{"type", std::string(type)}}}; }

ProviderEvent event_wrapper(const json& event) {
  const std::string type = type_of(event);
  auto tool_id = [&] { return json_first_string_field(event, {"toolCallId"}); };
  if (type == "text_delta") return provider::AssistantDelta{clip_event_text(string_or_empty(event, "delta")), {}};
  if (type == "thinking_delta") return provider::Reasoning{clip_event_text(string_or_empty(event, "delta")), {}};
  if (type == "tool_queued" || type == "tool_running") {
    auto payload = named_tool_call(event, "inProgress");
    payload.description = json_member_or_null(event, "description");
    payload.arguments = json_member_or_null(event, "input");
    return provider::ToolStarted{tool_id(), write_tool_payload(payload)};
  }
  if (type == "tool_completed" || type == "tool_errored") {
    const json* output = json_member(event, "result");
    if (output == nullptr) output = json_member(event, "error");
    auto payload = named_tool_call(event, "completed");
    payload.output = output != nullptr ? *output : json(nullptr);
    if (type == "tool_errored") mark_tool_failed(payload, tool_failure_reason(event, output));
    return provider::ToolResult{tool_id(), write_tool_payload(payload)};
  }
  return provider::RawRecord{json{{"type", json_member_or_null(event, "type")}}};
}

std::optional<ProviderEvent> life_cycle(const json& line, const std::string& type, const GenericReading& reading) {
  if (type == "turn_end" || type == "agent_end" || type == "message_start") return type_only(type);
  if (type == "agent_settled") return provider::TurnCompleted{};
  if (type == "message_end") {
    const json message = json_member_or_null(line, "message");
    if (string_or_empty(message, "role") != "assistant") return type_only("message_end");
    const std::string stop = string_or_empty(message, "stopReason");
    if (stop == "aborted" || stop == "error") {
      return provider::AgentError{
          std::nullopt,
          json_first_string_field(message, {"errorMessage"}).value_or("The provider could not complete this reply.")};
    }
    if (!reading.keeps_repeated_final_message &&
        honours(reading.stream.repeated_final_message, RepeatedFinalMessage::message_end)) {
      return type_only("message_end");
    }
    return provider::AssistantMessage{
        clip_event_text(join(collect_text_parts(json_member_or_null(message, "content")), "")), {}};
  }
  if (type == "message_update") {
    const json update = json_member_or_null(line, "assistantMessageEvent");
    const std::string update_type = type_of(update);
    if (update_type == "thinking_delta")
      return provider::Reasoning{clip_event_text(string_or_empty(update, "delta")), {}};
    if (update_type == "text_delta")
      return provider::AssistantDelta{clip_event_text(string_or_empty(update, "delta")), {}};
    return provider::RawRecord{line};
  }
  return std::nullopt;
}

ProviderEvent tool_execution(const json& line, const std::string& type) {
  auto item_id = json_first_string_field(line, {"toolCallId"});
  if (type == "tool_execution_end") {
    auto payload = named_tool_call(line, "completed");
    payload.output = json_member_or_null(line, "result");
    if (json_member_is_true(line, "isError"))
      mark_tool_failed(payload, tool_failure_reason(line, json_member(line, "result")));
    return provider::ToolResult{std::move(item_id), write_tool_payload(payload)};
  }
  auto payload = named_tool_call(line, "inProgress");
  payload.arguments = json_member_or_null(line, "args");
  payload.output = json_member_or_null(line, "partialResult");
  return provider::ToolStarted{std::move(item_id), write_tool_payload(payload)};
}

std::optional<ProviderEvent> result_record(const json& line) {
  if (!line.contains("finalText") && !line.contains("subtype")) return std::nullopt;
  const std::string subtype = string_or_empty(line, "subtype");
  if (subtype == "max_turns" || subtype == "error" || is_non_null(line, "error")) {
    return provider::AgentError{std::nullopt,
                                json_first_string_field(line, {"error", "finalText"}).value_or("Command Code failed.")};
  }
  return provider::AssistantMessage{clip_event_text(string_or_empty(line, "finalText")), {}};
}

std::optional<ProviderEvent> opencode_shaped(const json& line, const std::string& type) {
  if (!line.is_object() || !line.contains("sessionID") || !(line.contains("part") || type == "error")) {
    return std::nullopt;
  }
  auto read = normalize_opencode_event(line.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!read) return std::nullopt;
  return std::move(read->event);
}

// A record that ends the call its "id" names, its output in "value".
ProviderEvent tool_result_record(const json& line, ToolFailure failure) {
  auto item = extract_generic_tool_call(line, "completed");
  const json* output = json_member(line, "value");
  if (output != nullptr && !item.aggregated_output) item.aggregated_output = *output;
  if (reports_tool_failure(line, failure)) mark_tool_failed(item, tool_failure_reason(line, output));
  return provider::ToolResult{json_first_string_field(line, {"id", "callId", "call_id", "toolCallId"}),
                              write_tool_payload(ToolPayload{std::move(item)})};
}

// Step 6 of the dialects: the event it gives, or the inner event to read next.
std::variant<ProviderEvent, const json*> agent_event(const json& line) {
  const json* inner = json_member(line, "event");
  static const json null_value;
  const json& event = inner != nullptr ? *inner : null_value;
  const std::string type = type_of(event);
  const std::string content_type = string_or_empty(event, "contentType");
  if (content_type == "tool") {
    auto item_id = json_first_string_field(event, {"toolCallId"});
    if (type == "content_start") {
      auto payload = named_tool_call(event, "inProgress");
      payload.arguments = json_member_or_null(event, "input");
      return ProviderEvent(provider::ToolStarted{std::move(item_id), write_tool_payload(payload)});
    }
    if (type == "content_end") {
      auto payload = named_tool_call(event, "completed");
      payload.output = json_member_or_null(event, "output");
      if (is_non_null(event, "error"))
        mark_tool_failed(payload, tool_failure_reason(event, json_member(event, "output")));
      return ProviderEvent(provider::ToolResult{std::move(item_id), write_tool_payload(payload)});
    }
  }
  if (content_type == "reasoning" && type == "content_start") {
    return ProviderEvent(provider::Reasoning{clip_event_text(string_or_empty(event, "reasoning")), {}});
  }
  if (type == "content_start" && content_type == "text") {
    return ProviderEvent(provider::AssistantDelta{clip_event_text(string_or_empty(event, "text")), {}});
  }
  if (type == "content_end" || type == "done") return ProviderEvent(provider::RawRecord{line});
  return &event;
}

// A call named inside "data" by "toolCallId"; its end says whether it did its work.
ProviderEvent tool_execution_data(const json& data, bool ended, ToolFailure failure) {
  auto item_id = json_first_string_field(data, {"toolCallId"});
  auto payload = named_tool_call(data, ended ? "completed" : "inProgress");
  payload.arguments = json_member_or_null(data, "arguments");
  if (!ended) return provider::ToolStarted{std::move(item_id), write_tool_payload(payload)};
  const json* result = json_member(data, "result");
  payload.output = result != nullptr ? *result : json(nullptr);
  if (reports_tool_failure(data, failure)) mark_tool_failed(payload, tool_failure_reason(data, result));
  return provider::ToolResult{std::move(item_id), write_tool_payload(payload)};
}

std::optional<ProviderEvent> data_record(const json& line, const std::string& type, ToolFailure failure) {
  const json* data = json_member(line, "data");
  if (data != nullptr && data->is_string()) {
    if (type == "text") return provider::AssistantDelta{clip_event_text(data->get_ref<const std::string&>()), {}};
    if (type == "thought")
      return provider::Reasoning{clip_event_text(data->get_ref<const std::string&>()), "grok-thought"};
  }
  if (data != nullptr && data->is_object() && (type == "tool.execution_start" || type == "tool.execution_complete")) {
    return tool_execution_data(*data, type == "tool.execution_complete", failure);
  }
  // Notices of the session ("session.tools_updated", "session.mcp_server_tools_loaded") name tools but call
  // none; read as calls, they would stay running for good.
  if (data != nullptr && data->is_object() && type.starts_with("session.")) return provider::RawRecord{line};
  // The call's arguments as the model streams them; its start follows with
  // the whole call, and a call started here would never end.
  if (type == "assistant.tool_call_delta") return provider::RawRecord{line};
  if (type != "user.message" && type != "assistant.message" && type != "assistant.message_delta") return std::nullopt;
  const json d = data != nullptr ? *data : json(nullptr);
  auto item_id = json_first_string_field(d, {"messageId", "id"});
  const json* source = json_member(d, "deltaContent");
  if (source == nullptr) source = json_member(d, "content");
  auto text = collect_generic_text(source != nullptr ? *source : d);
  if (type == "user.message") return provider::UserMessage{std::move(text), std::move(item_id)};
  if (type == "assistant.message_delta") return provider::AssistantDelta{std::move(text), std::move(item_id)};
  return provider::AssistantMessage{std::move(text), std::move(item_id)};
}

// The user's prompt said back in plain text beside its role: never the agent's answer.
std::optional<ProviderEvent> prompt_echo(const json& holder, PromptEcho echo) {
  if (!honours(echo, PromptEcho::user_role) || string_or_empty(holder, "role") != "user") return std::nullopt;
  auto text = json_first_string_field(holder, {"text", "content"});
  if (!text) return std::nullopt;
  return provider::UserMessage{clip_event_text(*text), json_first_string_field(holder, {"id"})};
}

std::optional<ProviderEvent> message_record(const json& line, const std::string& type, PromptEcho echo) {
  if (type != "user" && type != "message" && type != "assistant") return std::nullopt;
  const json* message = json_member(line, "message");
  const json& holder = message != nullptr && message->is_object() ? *message : line;
  const json* content = json_member(holder, "content");
  if (content == nullptr || !content->is_array()) return prompt_echo(holder, echo);
  auto text = join(collect_text_parts(*content), "\n");
  if (text.empty()) return std::nullopt;
  auto item_id = json_first_string_field(holder, {"id"});
  if (string_or_empty(holder, "role") == "user" || type == "user") {
    return provider::UserMessage{clip_event_text(text), std::move(item_id)};
  }
  return provider::AssistantMessage{clip_event_text(text), std::move(item_id)};
}

}  // namespace

std::optional<std::string> extract_generic_session_id(const json& line) {
  if (type_of(line) == "session") return checked_session_id(json_first_string_field(line, {"id"}));
  return checked_session_id(json_first_string_field(
      line, {"sessionId", "session_id", "sessionID", "conversationId", "conversation_id", "threadId", "thread_id"}));
}

ProviderEvent parse_generic_agent_event(const json& value, const GenericReading& reading) {
  const GenericStreamFacts& facts = reading.stream;
  const json* line = &value;
  while (true) {
    const std::string type = type_of(*line);
    if (type == "event") return event_wrapper(json_member_or_null(*line, "event"));
    if (auto event = life_cycle(*line, type, reading)) return std::move(*event);
    if (type.size() > 14 && type.starts_with("tool_execution_")) return tool_execution(*line, type);
    if (type == "result") {
      if (auto event = result_record(*line)) return std::move(*event);
    }
    if (auto event = opencode_shaped(*line, type)) return std::move(*event);
    if (type == "agent_event") {
      auto unwrapped = agent_event(*line);
      if (auto* event = std::get_if<ProviderEvent>(&unwrapped)) return std::move(*event);
      line = std::get<const json*>(unwrapped);
      continue;
    }
    if (type == "run_result") {
      const std::string reason = string_or_empty(*line, "finishReason");
      if (reason == "failed" || reason == "error")
        return provider::AgentError{std::nullopt, collect_generic_text(*line)};
      if (auto usage = extract_generic_usage(*line)) return provider::Usage{std::move(*usage)};
      return provider::TurnCompleted{};
    }
    if (type == "tool_result" && honours(facts.tool_end, ToolEnd::result_record)) {
      return tool_result_record(*line, facts.tool_failure);
    }
    if (auto event = data_record(*line, type, facts.tool_failure)) return std::move(*event);
    if (auto event = message_record(*line, type, facts.prompt_echo)) return std::move(*event);
    return classify(*line, facts.tool_failure);
  }
}

std::expected<GenericLine, GenericRecordRefusal> normalize_generic_record(std::string_view text,
                                                                          const GenericReading& reading) {
  if (text.size() > agent_line_byte_limit) return std::unexpected(GenericRecordRefusal::TooLong);
  if (!support::is_valid_utf8(text)) return std::unexpected(GenericRecordRefusal::NotUtf8);
  const std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(GenericRecordRefusal::Blank);
  auto parsed = support::parse_json_document(trimmed, support::DuplicateKeys::keep_last);
  if (!parsed) return GenericLine{std::nullopt, provider::AssistantMessage{clip_event_text(trimmed), std::nullopt}};
  return normalize_generic_value(std::move(parsed->value), reading);
}

GenericLine normalize_generic_value(json record, const GenericReading& reading) {
  const json bounded = bound_generic_value(std::move(record));
  return GenericLine{extract_generic_session_id(bounded), parse_generic_agent_event(bounded, reading)};
}

}  // namespace brindlemoor::agent_output
