#include "agent_output/claude_stream.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "agent_output/claude_blocks.hpp"
#include "agent_output/credential_keys.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/payload_bounds.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;
using Events = std::vector<ProviderEvent>;

namespace {

constexpr std::size_t failure_errors_joined = 8;

// The member's string with its ASCII letters lower-cased, or "".
std::string lowered_type(const json* value) {
  const json* type = value != nullptr ? json_member(*value, "type") : nullptr;
  return type != nullptr && type->is_string() ? ascii_lower(type->get_ref<const std::string&>()) : std::string();
}

bool is_claude_secret_key(const std::string& key) {
  static constexpr std::array<std::string_view, 7> names{"token",         "access_token", "refresh_token", "api_key",
                                                         "authorization", "password",     "secret"};
  return std::ranges::any_of(
             names, [&](std::string_view name) { return support::equals_ascii_case_insensitive(key, name); }) ||
         is_credential_key(NormalizedKey(key).text());
}

std::optional<std::string> session_id(const json& line) {
  return json_first_string_field(line, {"session_id", "sessionId"});
}

Events single(ProviderEvent event) {
  Events events;
  events.push_back(std::move(event));
  return events;
}

// One event per block that the cursor's step picks, or the whole line when none does.
Events block_events(const json& line, std::optional<ProviderEvent> (ClaudeContentCursor::*next)()) {
  Events events;
  ClaudeContentCursor cursor(line);
  while (auto event = (cursor.*next)()) events.push_back(std::move(*event));
  if (events.empty()) events.push_back(provider::RawRecord{line});
  return events;
}

Events result_events(const json& line) {
  Events events;
  auto thread = session_id(line);
  if (auto usage = normalize_usage_and_cost(line)) events.push_back(provider::Usage{std::move(*usage)});
  if (read_result_status(line)) {
    events.push_back(provider::TurnFailed{std::move(thread), std::nullopt, claude_result_failure_text(line)});
  } else {
    events.push_back(provider::TurnCompleted{std::move(thread), std::nullopt});
  }
  return events;
}

ProviderEvent stream_event(const json& line, ClaudeStreams& streams) {
  const json* event_member = json_member(line, "event");
  const json& event = event_member != nullptr ? *event_member : line;
  const std::string event_type = lowered_type(&event);
  const std::string parent = json_first_string_field(line, {"parent_tool_use_id"}).value_or("root");
  if (event_type == "message_start") {
    const json* message = json_member(event, "message");
    if (auto id = message != nullptr ? json_first_string_field(*message, {"id"}) : std::nullopt) {
      streams.insert_or_assign(parent, std::move(*id));
    }
    return provider::RawRecord{line};
  }
  std::optional<std::string> item_id;
  if (const json* index_value = json_member(event, "index")) {
    if (const auto index = json_value_as_integer(*index_value)) {
      const auto stream = streams.find(parent);
      item_id = stream != streams.end() ? fmt::format("{}:{}", stream->second, *index) : fmt::format("{}", *index);
    }
  }
  const json* delta_member = json_member(event, "delta");
  const json& delta = delta_member != nullptr ? *delta_member : event;
  const std::string delta_type = lowered_type(&delta);
  if (event_type == "message_stop") {
    if (const auto stream = streams.find(parent); stream != streams.end()) streams.erase(stream);
    return provider::RawRecord{line};
  }
  if (event_type == "content_block_delta" && (delta_type == "text_delta" || delta_type == "thinking_delta")) {
    auto text = json_first_string_field(delta, {"text", "thinking", "partial_json", "content"}).value_or("");
    if (delta_type == "text_delta") return provider::AssistantMessage{std::move(text), std::move(item_id)};
    return provider::Reasoning{std::move(text), std::move(item_id)};
  }
  return provider::RawRecord{line};
}

Events dispatch(const json& line, ClaudeStreams& streams) {
  const json* type = json_member(line, "type");
  if (type == nullptr || !type->is_string()) return single(provider::RawRecord{line});
  const std::string lowered = ascii_lower(type->get_ref<const std::string&>());
  if (lowered == "user") return block_events(line, &ClaudeContentCursor::next_claude_tool_result);
  if (lowered == "assistant") return block_events(line, &ClaudeContentCursor::next_claude_tool_use);
  if (lowered == "result") return result_events(line);
  if (lowered == "stream_event") return single(stream_event(line, streams));
  if (lowered == "error") {
    return single(provider::TurnFailed{
        session_id(line), std::nullopt,
        json_first_string_field(line, {"message", "error"}).value_or("Claude Code returned an error.")});
  }
  if (lowered == "system") {
    const json* subtype = json_member(line, "subtype");
    if (subtype != nullptr && subtype->is_string() && subtype->get_ref<const std::string&>() == "init") {
      return single(provider::SessionStarted{session_id(line)});
    }
  }
  return single(provider::RawRecord{line});
}

}  // namespace

json redact_json_tree(json value) {
  if (value.is_string()) {
    // Most strings fit: they stay where they are rather than being copied.
    const auto& text = value.get_ref<const std::string&>();
    return text.size() <= clipped_text_byte_limit ? std::move(value) : json(clip_event_text(text));
  }
  if (value.is_array()) {
    for (auto& element : value) element = redact_json_tree(std::move(element));
  } else if (value.is_object()) {
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      *entry = is_claude_secret_key(entry.key()) ? json("[redacted]") : redact_json_tree(std::move(*entry));
    }
  }
  return value;
}

std::optional<json> normalize_usage_and_cost(const json& line) {
  const json* usage = json_member(line, "usage");
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  json payload = *usage;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> copied{{
      {"total_cost_usd", "costUsd"},
      {"duration_ms", "durationMs"},
      {"duration_api_ms", "durationApiMs"},
      {"num_turns", "turns"},
  }};
  for (const auto& [from, to] : copied) {
    if (const json* value = json_member(line, from)) payload[std::string(to)] = *value;
  }
  return payload;
}

bool read_result_status(const json& line) {
  if (json_member_is_true(line, "is_error")) return true;
  const json* subtype = json_member(line, "subtype");
  if (subtype == nullptr || !subtype->is_string()) return false;
  const auto& text = subtype->get_ref<const std::string&>();
  return text == "error" || text.starts_with("error_");
}

std::optional<std::string> claude_result_failure_text(const json& line) {
  if (auto text = json_first_string_field(line, {"result", "error"})) return text;
  if (const json* errors = json_member(line, "errors"); errors != nullptr && errors->is_array()) {
    std::string joined;
    std::size_t taken = 0;
    for (const auto& error : *errors) {
      if (!error.is_string()) continue;
      if (taken++ == failure_errors_joined) break;
      if (taken > 1) joined.push_back('\n');
      joined += error.get_ref<const std::string&>();
    }
    if (!joined.empty()) return clip_event_text(joined);
  }
  if (auto reason = json_first_string_field(line, {"terminal_reason", "stop_reason", "subtype"})) {
    std::ranges::replace(*reason, '_', ' ');
    return "Claude Code stopped: " + *reason;
  }
  return std::nullopt;
}

std::expected<std::vector<ProviderEvent>, ClaudeLineError> normalize_claude_event(std::string_view line,
                                                                                  ClaudeStreams& streams) {
  auto parsed = read_json_line(line);
  if (!parsed) return std::unexpected(parsed.error());
  return normalize_claude_value(std::move(*parsed), streams);
}

std::vector<ProviderEvent> normalize_claude_value(json value, ClaudeStreams& streams) {
  return read_claude_record(std::move(value), streams).events;
}

ClaudeRecord read_claude_record(json value, ClaudeStreams& streams, bool fits) {
  json tree = redact_json_tree(std::move(value));
  if (fits || compact_json_fits(tree, payload_byte_limit)) return {dispatch(tree, streams), std::nullopt};
  json capped = cap_payload_size(tree);
  if (!capped.is_string()) return {dispatch(capped, streams), std::nullopt};
  const auto type = json_string_member(tree, "type");
  std::vector<ProviderEvent> calls;
  if (type == "assistant" || type == "user") {
    const bool announces = type == "assistant";
    ClaudeContentCursor cursor(tree);
    while (auto call = announces ? cursor.next_claude_tool_use() : cursor.next_claude_tool_result()) {
      calls.push_back(std::move(*call));
    }
  }
  return {dispatch(capped, streams), std::move(calls)};
}

std::expected<ProviderEvent, ClaudeLineError> normalize_claude_line(std::string_view line) {
  ClaudeStreams streams;
  auto events = normalize_claude_event(line, streams);
  if (!events) return std::unexpected(events.error());
  return std::move(events->front());
}

}  // namespace brindlemoor::agent_output
