#include "agent_output/codex_event.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent_output/command_execution.hpp"
#include "agent_output/file_changes.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/line_reading.hpp"
#include "agent_output/secret_masking.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

// thread/tokenUsage/updated and THREAD-TOKEN_USAGE.updated alike.
std::string normalized_name(const json* name) {
  if (name == nullptr || !name->is_string()) return {};
  return remove_chars(ascii_lower(name->get_ref<const std::string&>()), '/', '.', '_', '-');
}

std::string normalized_item_type(std::string_view type) { return replace_chars(ascii_lower(type), '_', '-', ""); }

std::optional<std::int64_t> integer_code(const json& holder) {
  const json* code = json_member(holder, "code");
  return code != nullptr ? json_value_as_integer(*code) : std::nullopt;
}

ProviderEvent agent_error(const json& holder) {
  return provider::AgentError{integer_code(holder), json_first_string_field(holder, {"message", "error"}).value_or("")};
}

// The typed records: "type" names a thread, turn or item event, or an error.
std::optional<ProviderEvent> typed_record(const json& message) {
  const std::string type = normalized_name(json_member(message, "type"));
  if (!is_one_of(type, "threadstarted", "turnstarted", "turncompleted", "turnfailed", "error", "itemstarted",
                 "itemcompleted")) {
    return std::nullopt;
  }
  auto thread_id = json_first_string_field(message, {"threadId", "thread_id"});
  auto turn_id = json_first_string_field(message, {"turnId", "turn_id"});
  if (type == "threadstarted") return provider::SessionStarted{std::move(thread_id)};
  if (type == "turnstarted") return provider::TurnStarted{std::move(thread_id), std::move(turn_id)};
  if (type == "turncompleted") return provider::TurnCompleted{std::move(thread_id), std::move(turn_id)};
  if (type == "turnfailed") {
    return provider::TurnFailed{std::move(thread_id), std::move(turn_id),
                                json_first_string_field(message, {"error", "message"})};
  }
  if (type == "error") return agent_error(message);

  const json* item_member = json_member(message, "item");
  const json& item = item_member != nullptr ? *item_member : message;
  auto item_id = json_first_string_field(item, {"id", "itemId", "item_id"});
  auto item_type = json_first_string_field(item, {"type", "itemType", "item_type"});
  const std::string kind = normalized_item_type(item_type.value_or(""));
  if (kind == "commandexecution") {
    if (type == "itemstarted") {
      return provider::ToolStarted{std::move(item_id), normalize_command_execution(message, "inProgress")};
    }
    return provider::ToolResult{std::move(item_id), normalize_command_execution(message, "completed")};
  }
  if (kind == "filechange") {
    return provider::FileChange{std::move(item_id),
                                normalize_file_changes(message, type == "itemstarted" ? "inProgress" : "completed")};
  }
  if (type == "itemstarted") return provider::ActivityStarted{std::move(item_id), std::move(item_type), item};
  auto text = json_first_string_field(item, {"text", "delta", "content"}).value_or("");
  if (is_one_of(kind, "message", "agentmessage", "assistantmessage")) {
    return provider::AssistantMessage{std::move(text), std::move(item_id)};
  }
  if (kind == "usermessage") return provider::UserMessage{std::move(text), std::move(item_id)};
  if (kind == "reasoning") return provider::Reasoning{std::move(text), std::move(item_id)};
  return provider::ActivityCompleted{std::move(item_id), std::move(item_type), item};
}

bool is_response(const json& message) {
  return message.is_object() && !message.contains("method") && message.contains("id") &&
         (message.contains("result") || message.contains("error"));
}

std::optional<std::string> first_string_or_nested_id(const json& params, std::initializer_list<std::string_view> keys,
                                                     std::string_view nested) {
  if (auto direct = json_first_string_field(params, keys)) return direct;
  const json* object = json_member(params, nested);
  return object != nullptr ? json_first_string_field(*object, {"id"}) : std::nullopt;
}

ProviderEvent fallback(const json& message) {
  if (const json* error = json_member(message, "error")) {
    const json* text = json_member(*error, "message");
    return provider::AgentError{integer_code(*error),
                                text != nullptr && text->is_string() ? text->get<std::string>() : std::string()};
  }
  return provider::RawRecord{message};
}

ProviderEvent rpc_message(const json& message) {
  const json* params_member = json_member(message, "params");
  const json& params = params_member != nullptr ? *params_member : message;
  const std::string method = normalized_name(json_member(message, "method"));
  auto thread_id = [&] { return first_string_or_nested_id(params, {"threadId", "thread_id"}, "thread"); };
  auto turn_id = [&] { return first_string_or_nested_id(params, {"turnId", "turn_id"}, "turn"); };
  auto item_id = [&] { return first_string_or_nested_id(params, {"itemId", "item_id"}, "item"); };
  auto text = [&] { return json_first_string_field(params, {"text", "delta", "content"}).value_or(""); };
  auto item_type = [&]() -> std::optional<std::string> {
    if (auto direct = json_first_string_field(params, {"itemType", "item_type"})) return direct;
    const json* item = json_member(params, "item");
    return item != nullptr ? json_first_string_field(*item, {"type"}) : std::nullopt;
  };
  auto command = [&](bool started) -> ProviderEvent {
    if (started) return provider::ToolStarted{item_id(), normalize_command_execution(params, "inProgress")};
    return provider::ToolResult{item_id(), normalize_command_execution(params, "completed")};
  };
  auto file_change = [&](bool started) -> ProviderEvent {
    return provider::FileChange{item_id(), normalize_file_changes(params, started ? "inProgress" : "completed")};
  };

  if (method == "threadstarted") return provider::SessionStarted{thread_id()};
  if (method == "threadupdated") return provider::SessionUpdated{thread_id()};
  if (method == "turnstarted") return provider::TurnStarted{thread_id(), turn_id()};
  if (method == "turncompleted") return provider::TurnCompleted{thread_id(), turn_id()};
  if (method == "turninterrupted") return provider::TurnInterrupted{thread_id(), turn_id()};
  if (method == "turnfailed") {
    return provider::TurnFailed{thread_id(), turn_id(), json_first_string_field(params, {"error", "message"})};
  }
  if (is_one_of(method, "agentmessagedelta", "itemagentmessagedelta")) {
    return provider::AssistantMessage{text(), item_id()};
  }
  if (is_one_of(method, "usermessagedelta", "itemusermessagedelta")) return provider::UserMessage{text(), item_id()};
  if (is_one_of(method, "reasoningdelta", "itemreasoningdelta", "itemreasoningsummarytextdelta")) {
    return provider::Reasoning{text(), item_id()};
  }
  if (is_one_of(method, "plandelta", "itemplandelta")) return provider::Plan{text(), item_id()};
  if (is_one_of(method, "itemdelta", "textdelta", "outputdelta")) return provider::AssistantDelta{text(), item_id()};
  if (is_one_of(method, "commandstarted", "commandexecutionstarted", "itemcommandexecutionstarted")) {
    return command(true);
  }
  if (is_one_of(method, "commandcompleted", "commandexecutioncompleted", "itemcommandexecutioncompleted")) {
    return command(false);
  }
  if (method == "itemcommandexecutionoutputdelta") {
    return provider::ToolProgress{json_first_string_field(params, {"delta", "text", "content"}).value_or(""),
                                  item_id()};
  }
  if (is_one_of(method, "filechange", "itemfilechangestarted", "itemfilechangepatchupdated")) {
    return file_change(true);
  }
  if (method == "itemfilechangecompleted") return file_change(false);
  if (method == "itemstarted" || method == "itemcompleted") {
    const bool started = method == "itemstarted";
    auto type = item_type();
    const std::string kind = normalized_item_type(type.value_or(""));
    if (kind == "commandexecution") return command(started);
    if (kind == "filechange") return file_change(started);
    if (started) return provider::ActivityStarted{item_id(), std::move(type), params};
    return provider::ActivityCompleted{item_id(), std::move(type), params};
  }
  if (is_one_of(method, "requestapproval", "approvalrequested", "itemcommandexecutionrequestapproval",
                "itemfilechangerequestapproval")) {
    const json* id = json_member(message, "id");
    return provider::ApprovalRequested{params, id != nullptr ? std::optional<json>(*id) : std::nullopt};
  }
  if (is_one_of(method, "usage", "usagereported", "accountratelimitsupdated")) return provider::Usage{params};
  if (is_one_of(method, "error", "servererror")) return agent_error(params);
  if (method == "itemfilechangeoutputdelta") return provider::RawRecord{message};
  return fallback(message);
}

}  // namespace

std::expected<ProviderEvent, CodexNoEvent> normalize_codex_event(std::string_view message) {
  auto parsed = read_json_line(message);
  if (!parsed) {
    return std::unexpected(parsed.error() == ClaudeLineError::LineTooLong ? CodexNoEvent::TooLong
                                                                          : CodexNoEvent::Unreadable);
  }
  return normalize_codex_value(std::move(*parsed));
}

ProviderEvent normalize_codex_value(const json& message) {
  const json redacted = redact_secrets_in_text(message);
  if (auto typed = typed_record(redacted)) return std::move(*typed);
  if (is_response(redacted)) {
    const json* result = json_member(redacted, "result");
    const json* error = json_member(redacted, "error");
    return provider::RpcResponse{redacted["id"], result != nullptr ? std::optional<json>(*result) : std::nullopt,
                                 error != nullptr ? std::optional<json>(*error) : std::nullopt};
  }
  return rpc_message(redacted);
}

}  // namespace brindlemoor::agent_output
