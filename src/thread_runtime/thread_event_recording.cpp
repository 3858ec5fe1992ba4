#include "thread_runtime/thread_event_recording.hpp"

#include <array>

#include "agent_output/secret_masking.hpp"
#include "support/time_text.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace brindlemoor::thread_runtime {

using nlohmann::json;

namespace {

constexpr std::size_t nested_value_bytes = 16'384;
constexpr std::size_t name_bytes = 2'048;
constexpr std::size_t command_part_bytes = 1'024;
constexpr std::size_t content_text_budget = 65'536;
constexpr std::size_t listed_entries = 32;
constexpr std::size_t listed_changes = 64;

std::optional<std::string> compact_text(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool is_scalar(const json& value) {
  return value.is_null() || value.is_boolean() || value.is_number() || value.is_string();
}

std::string cut_bytes(const std::string& text, std::size_t limit) {
  return std::string(support::cut_at_byte_limit(text, limit));
}

// The value when its compact text is at most 16,384 bytes.
std::optional<json> bounded_json_copy(const json& value) {
  auto text = compact_text(value);
  if (!text || text->size() > nested_value_bytes) return std::nullopt;
  return value;
}

void copy_scalars(const json& from, json& to, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    auto found = from.find(key);
    if (found != from.end() && is_scalar(*found)) to[std::string(key)] = *found;
  }
}

void copy_strings(const json& from, json& to, std::initializer_list<std::string_view> keys, std::size_t limit) {
  for (const auto key : keys) {
    auto found = from.find(key);
    if (found != from.end() && found->is_string()) to[std::string(key)] = cut_bytes(found->get<std::string>(), limit);
  }
}

void copy_bounded(const json& from, json& to, std::string_view key, std::string_view flag) {
  auto found = from.find(key);
  if (found == from.end()) return;
  if (auto copy = bounded_json_copy(*found)) {
    to[std::string(key)] = std::move(*copy);
  } else {
    to[std::string(flag)] = true;
  }
}

json summarize_file_change(const json& change) {
  json summary = json::object();
  copy_scalars(change, summary,
               {"kind", "additions", "deletions", "diffBytes", "diffTruncated", "pathTruncated", "movePathTruncated"});
  copy_strings(change, summary, {"path", "movePath"}, command_part_bytes);
  return summary;
}

json summarize_tool_result(const json& result) {
  json summary = json::object();
  for (const auto key : {"isError", "contentTruncated"}) {
    auto found = result.find(key);
    if (found != result.end() && found->is_boolean()) summary[key] = *found;
  }
  copy_bounded(result, summary, "structuredContent", "structuredContentTruncated");
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return summary;
  json entries = json::array();
  bool cut = content->size() > listed_entries;
  std::size_t budget = content_text_budget;
  for (std::size_t i = 0; i < content->size() && i < listed_entries; ++i) {
    const json& element = (*content)[i];
    if (!element.is_object()) {
      cut = true;
      continue;
    }
    json entry = json::object();
    copy_strings(element, entry, {"type", "mimeType", "name", "uri"}, name_bytes);
    if (auto text = element.find("text"); text != element.end() && text->is_string()) {
      const auto& whole = text->get_ref<const std::string&>();
      std::string kept = cut_bytes(whole, budget);
      budget -= kept.size();
      if (kept.size() < whole.size()) {
        entry["textTruncated"] = true;
        cut = true;
      }
      entry["text"] = std::move(kept);
    }
    if (auto data = element.find("data"); data != element.end() && data->is_string()) {
      entry["dataBytes"] = data->get_ref<const std::string&>().size();
      entry["dataTruncated"] = true;
      cut = true;
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  summary["content"] = std::move(entries);
  if (cut) summary["contentTruncated"] = true;
  return summary;
}

json summarize_command_part(const json& value) {
  if (value.is_string()) return cut_bytes(value.get<std::string>(), nested_value_bytes);
  json parts = json::array();
  for (std::size_t i = 0; i < value.size() && i < listed_entries; ++i) {
    if (value[i].is_string()) parts.push_back(cut_bytes(value[i].get<std::string>(), command_part_bytes));
  }
  return parts;
}

json summarize_item(const json& item) {
  json summary = json::object();
  copy_scalars(item, summary,
               {"type", "status", "exitCode", "durationMs", "outputBytes", "outputTruncated", "commandTruncated",
                "cwdTruncated", "changesTruncated", "readOnlyHint"});
  copy_strings(item, summary, {"server", "tool", "pluginId", "title"}, name_bytes);
  copy_bounded(item, summary, "arguments", "argumentsTruncated");
  copy_bounded(item, summary, "error", "errorTruncated");
  if (auto result = item.find("result"); result != item.end()) {
    if (result->is_null()) summary["result"] = nullptr;
    if (result->is_object()) summary["result"] = summarize_tool_result(*result);
  }
  for (const auto key : {"command", "cwd"}) {
    auto found = item.find(key);
    if (found != item.end() && (found->is_string() || found->is_array())) summary[key] = summarize_command_part(*found);
  }
  if (auto changes = item.find("changes"); changes != item.end() && changes->is_array()) {
    json kept = json::array();
    for (std::size_t i = 0; i < changes->size() && i < listed_changes; ++i) {
      if ((*changes)[i].is_object()) kept.push_back(summarize_file_change((*changes)[i]));
    }
    summary["changes"] = std::move(kept);
  }
  return summary;
}

}  // namespace

json summarize_thread_payload(const json& payload) {
  json summary = {{"truncated", true}};
  if (payload.is_object()) {
    auto item = payload.find("item");
    if (item != payload.end() && item->is_object()) summary["item"] = summarize_item(*item);
  }
  return summary;
}

namespace {

// The event as stored: payload, title and text bounded, secrets masked.
threads::WorkspaceThreadEvent bounded_thread_event(std::string_view thread_id, ThreadEventInput input) {
  input.payload = agent_output::mask_secrets_in_strings(input.payload);
  auto text = compact_text(input.payload);
  if (!text || text->size() > thread_event_payload_bytes) input.payload = summarize_thread_payload(input.payload);
  // An event's payload is an object in its JSON form and when read back:
  // none (null) or any other value is stored as the empty object.
  if (!input.payload.is_object()) input.payload = json::object();
  // Masked before they are cut, so that a cut cannot hide the start of a secret.
  if (input.title) {
    input.title = std::string(
        support::cut_at_char_count(agent_output::mask_secrets_in_string(*input.title), thread_event_title_chars));
  }
  if (input.text) {
    input.text = std::string(
        support::cut_at_char_count(agent_output::mask_secrets_in_string(*input.text), thread_event_text_chars));
  }

  threads::WorkspaceThreadEvent event;
  event.id = support::new_uuid_text();
  event.thread_id = std::string(thread_id);
  event.occurred_at = support::now_rfc3339();
  static_cast<events::EventBody&>(event) = std::move(input);
  return event;
}

}  // namespace

std::optional<threads::WorkspaceThreadEvent> record_thread_event(storage::DatabaseHandle& database,
                                                                 std::string_view thread_id, ThreadEventInput input) {
  std::vector<ThreadEventInput> one;
  one.push_back(std::move(input));
  auto stored = record_thread_events(database, thread_id, std::move(one));
  if (stored.empty()) return std::nullopt;
  return std::move(stored.front());
}

std::vector<threads::WorkspaceThreadEvent> record_thread_events(storage::DatabaseHandle& database,
                                                                std::string_view thread_id,
                                                                std::vector<ThreadEventInput> inputs) {
  std::vector<threads::WorkspaceThreadEvent> events;
  events.reserve(inputs.size());
  for (auto& input : inputs) events.push_back(bounded_thread_event(thread_id, std::move(input)));
  auto stored = threads::append_workspace_thread_events(database, std::move(events));
  if (!stored) return {};
  return std::move(*stored);
}

}  // namespace brindlemoor::thread_runtime
