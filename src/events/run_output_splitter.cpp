#include "events/run_output_splitter.hpp"

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_output/codex_event.hpp"
#include "agent_output/generic_record.hpp"
#include "agent_output/goose_record.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/opencode_event.hpp"
#include "agent_output/payload_bounds.hpp"
#include "agent_output/tool_events.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "events/canonical_event.hpp"
#include "events/payload_redaction.hpp"
#include "events/structured_record.hpp"
#include "support/json/json_text.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::events {
namespace {

using agent_output::ProviderEvent;
using agent_output::ProviderEventOrigin;
using agents::RunOutputForm;
using nlohmann::json;
namespace provider = agent_output::provider;

bool is_open_bracket(char c) { return c == '{' || c == '['; }

// What one byte of a record's text adds at most to the bound that
// compact_json_fits takes of its redacted value: a one-digit number counts
// 26, a value redacted 12, any string byte at most 6. A record of a short
// text surely fits without a walk over its value.
constexpr std::size_t bound_per_text_byte = 26;

std::optional<json> parse_record(std::string_view text) {
  std::string without_line_feeds;
  if (text.find('\n') != std::string_view::npos) {
    without_line_feeds.reserve(text.size());
    for (const char c : text) {
      if (c != '\n') without_line_feeds.push_back(c);
    }
    text = without_line_feeds;
  }
  return support::parse_json_value(text);
}

std::string compact_dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_stream_event(const json& record) {
  if (!record.is_object()) return false;
  const auto type = record.find("type");
  return type != record.end() && type->is_string() && type->get_ref<const std::string&>() == "stream_event";
}

// Builds the events of one run's call, all with the same run id and time.
class RecordHandler {
 public:
  RecordHandler(RunOutputSplitter& splitter, std::string_view run_id, std::string_view occurred_at,
                std::vector<CanonicalEvent>& events)
      : splitter_(splitter), run_id_(run_id), occurred_at_(occurred_at), events_(events) {}

  void malformed() { events_.push_back(malformed_output_event(std::string(run_id_), std::string(occurred_at_))); }

  void plain_text(std::string_view line) {
    events_.push_back(plain_text_response_event(std::string(run_id_), std::string(occurred_at_), line));
  }

  void record(std::string_view text) {
    auto parsed = parse_record(text);
    if (!parsed) return malformed();
    const bool provider_error = parsed->is_object() && agent_output::detect_provider_error(*parsed);
    if (provider_error) splitter_.provider_error = true;
    const bool streamed = is_stream_event(*parsed);
    // Only a provider's error builds its event from the record as it came,
    // so only its record is kept.
    const json record = provider_error ? *parsed : json();
    // Redacted once, where it lies: the events and the tool calls are read
    // from this copy.
    json redacted = redact_json_value(std::move(*parsed));
    const bool whole = text.size() <= agent_output::agent_line_byte_limit / bound_per_text_byte ||
                       agent_output::compact_json_fits(redacted, agent_output::agent_line_byte_limit);
    // Redacting it further for an event only shortens it.
    const bool fits_payload = text.size() <= agent_output::payload_byte_limit / bound_per_text_byte;
    // A record of the run's own program is read once, by its form's reader,
    // for its events and its tool calls. Another program's record, or one
    // the reader takes as text, has its tool calls read apart by the reader
    // its type names.
    auto tools = agent_output::tool_record_facts(redacted);
    const bool own = tools.origin != ProviderEventOrigin::none && tools.origin == own_tool_origin() && whole;
    if (tools.origin != ProviderEventOrigin::none && !own) {
      tools = agent_output::read_tool_events(redacted);
      follow_tools(tools);
    }
    switch (output_form()) {
      case RunOutputForm::claude_stream:
        return claude(record, streamed, std::move(redacted), whole, fits_payload, own ? &tools : nullptr);
      case RunOutputForm::goose_stream:
        if (auto events = agent_output::normalize_goose_record(redacted)) {
          for (auto& event : *events) structured(ProviderEventOrigin::other, std::move(event), json(nullptr));
          return;
        }
        return generic(record, std::move(redacted), whole, nullptr);
      case RunOutputForm::codex_json:
      case RunOutputForm::opencode_json:
      case RunOutputForm::generic_json:
        break;
    }
    return generic(record, std::move(redacted), whole, own ? &tools : nullptr);
  }

 private:
  RunOutputForm output_form() const { return agents::agent_adapter_manifest_entry(splitter_.agent).launch.run_output; }

  // A run keeps an agent's closing message as its answer beside the text it streamed.
  agent_output::GenericReading generic_reading() const {
    return {agents::agent_adapter_manifest_entry(splitter_.agent).launch.stream, true};
  }

  // The program whose tool records the form's reader reads.
  ProviderEventOrigin own_tool_origin() const {
    switch (output_form()) {
      case RunOutputForm::claude_stream:
        return ProviderEventOrigin::claude;
      case RunOutputForm::codex_json:
        return ProviderEventOrigin::codex;
      case RunOutputForm::opencode_json:
        return ProviderEventOrigin::opencode;
      case RunOutputForm::goose_stream:
      case RunOutputForm::generic_json:
        break;
    }
    return ProviderEventOrigin::none;
  }

  void follow_tools(const agent_output::ToolEvents& tools) {
    for (auto& activity : summarize_tool_activity(splitter_.tools, tools)) {
      splitter_.finished_tools.push_back(std::move(activity));
    }
  }

  // The tool calls of the run's own program's record are its events: they
  // are followed before the events are handed on.
  void follow_own_tools(agent_output::ToolEvents& tools, std::vector<ProviderEvent>& events) {
    tools.events = std::move(events);
    follow_tools(tools);
    events = std::move(tools.events);
  }

  void structured(ProviderEventOrigin origin, std::variant<ProviderEvent, json> item, const json& record) {
    events_.push_back(normalize_structured_record(splitter_.provider_error, std::string(run_id_),
                                                  std::string(occurred_at_), StructuredItem{origin, std::move(item)},
                                                  record));
  }

  // The Claude reader takes the record as the compact text of the redacted
  // copy; a copy whose text surely fits its line limit is handed over as the
  // value, which reads the same without writing and parsing it once more.
  void claude(const json& record, bool streamed, json redacted, bool whole, bool fits_payload,
              agent_output::ToolEvents* tools) {
    std::vector<ProviderEvent> events;
    if (whole) {
      auto read = agent_output::read_claude_record(std::move(redacted), splitter_.claude_streams, fits_payload);
      events = std::move(read.events);
      if (tools != nullptr && read.clipped_tool_calls) {
        tools->events = std::move(*read.clipped_tool_calls);
        follow_tools(*tools);
      } else if (tools != nullptr) {
        follow_own_tools(*tools, events);
      }
    } else {
      auto read = agent_output::normalize_claude_event(compact_dump(redacted), splitter_.claude_streams);
      if (!read) return malformed();
      events = std::move(*read);
    }
    for (auto& event : events) {
      if (auto* message = std::get_if<provider::AssistantMessage>(&event); message != nullptr && streamed) {
        event = provider::AssistantDelta{std::move(message->text), std::move(message->item_id)};
      }
      structured(ProviderEventOrigin::claude, std::move(event), record);
    }
  }

  // The readers take the redacted copy as the value it is when its compact
  // text surely fits their line limit; else as that text, which they refuse.
  void generic(const json& record, json redacted, bool whole, agent_output::ToolEvents* tools) {
    if (whole) {
      std::vector<ProviderEvent> events;
      events.push_back(read_value(std::move(redacted)));
      if (tools != nullptr) follow_own_tools(*tools, events);
      return structured(generic_origin(), std::move(events.front()), record);
    }
    if (auto event = read_text(compact_dump(redacted))) return structured(generic_origin(), std::move(*event), record);
    structured(ProviderEventOrigin::none, std::move(redacted), record);
  }

  ProviderEventOrigin generic_origin() const {
    switch (output_form()) {
      case RunOutputForm::codex_json:
        return ProviderEventOrigin::codex;
      case RunOutputForm::opencode_json:
        return ProviderEventOrigin::opencode;
      case RunOutputForm::claude_stream:
      case RunOutputForm::goose_stream:
      case RunOutputForm::generic_json:
        break;
    }
    return ProviderEventOrigin::other;
  }

  ProviderEvent read_value(json redacted) const {
    switch (output_form()) {
      case RunOutputForm::codex_json:
        return agent_output::normalize_codex_value(redacted);
      case RunOutputForm::opencode_json:
        return agent_output::normalize_opencode_value(std::move(redacted)).event;
      case RunOutputForm::claude_stream:
      case RunOutputForm::goose_stream:
      case RunOutputForm::generic_json:
        break;
    }
    return agent_output::normalize_generic_value(std::move(redacted), generic_reading()).event;
  }

  std::optional<ProviderEvent> read_text(const std::string& line) const {
    switch (output_form()) {
      case RunOutputForm::codex_json:
        if (auto codex = agent_output::normalize_codex_event(line)) return std::move(*codex);
        return std::nullopt;
      case RunOutputForm::opencode_json:
        if (auto opencode = agent_output::normalize_opencode_event(line)) return std::move(opencode->event);
        return std::nullopt;
      case RunOutputForm::claude_stream:
      case RunOutputForm::goose_stream:
      case RunOutputForm::generic_json:
        break;
    }
    if (auto generic_line = agent_output::normalize_generic_record(line, generic_reading())) {
      return std::move(generic_line->event);
    }
    return std::nullopt;
  }

  RunOutputSplitter& splitter_;
  std::string_view run_id_;
  std::string_view occurred_at_;
  std::vector<CanonicalEvent>& events_;
};

std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const auto length = support::white_space_length_at(text, at);
    if (length == 0) break;
    at += length;
  }
  return at;
}

}  // namespace

std::size_t json_record_length(std::string_view text) {
  std::string stack(1, text.front());
  bool in_string = false;
  // From one byte that matters to the next: a record is mostly the text of
  // its strings, passed over sixteen bytes at a time.
  for (std::size_t at = 1; at < text.size(); ++at) {
    at = in_string ? support::find_first_of_bytes<'"', '\\'>(text, at)
                   : support::find_first_of_bytes<'"', '{', '[', '}', ']'>(text, at);
    if (at == text.size()) break;
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        stack.push_back(c);
        break;
      default: {
        if (stack.size() == 1) return at + 1;
        const char open = c == '}' ? '{' : '[';
        if (stack.back() != open) return at + 1;
        stack.pop_back();
        break;
      }
    }
  }
  return 0;
}

std::vector<CanonicalEvent> normalize_run_output(RunOutputSplitter& splitter, std::string_view run_id,
                                                 std::string_view occurred_at) {
  std::vector<CanonicalEvent> events;
  normalize_run_output_into(splitter, run_id, occurred_at, events);
  return events;
}

void normalize_run_output_into(RunOutputSplitter& splitter, std::string_view run_id, std::string_view occurred_at,
                               std::vector<CanonicalEvent>& events) {
  RecordHandler handler(splitter, run_id, occurred_at, events);
  // Consumed records are cut off once at the end, not one by one.
  const std::string_view pending = splitter.pending;
  std::size_t consumed = 0;
  while (true) {
    const std::size_t start = skip_white_space(pending, consumed);
    if (start == pending.size()) {
      consumed = start;
      break;
    }
    const std::string_view rest = pending.substr(start);
    if (is_open_bracket(rest.front())) {
      const std::size_t length = json_record_length(rest);
      if (length == 0) {
        consumed = start;
        break;
      }
      consumed = start + length;
      handler.record(rest.substr(0, length));
      continue;
    }
    const auto line_end = rest.find('\n');
    if (line_end == std::string_view::npos) {
      consumed = start;
      break;
    }
    consumed = start + line_end + 1;
    handler.plain_text(support::trim_white_space(rest.substr(0, line_end)));
  }
  splitter.pending.erase(0, consumed);
}

}  // namespace brindlemoor::events
