#include "thread_runtime/events/thread_event_recording.hpp"

#include <array>

#include <fmt/format.h>

#include "agent_output/secret_masking.hpp"
#include "storage/space_and_recovery/refused_writes.hpp"
#include "support/json/json_reader.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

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

// A member of a provider's item that a summary keeps: `keep` gives the copy
// or none. The summary has no other reader than the one who sees it later,
// so its table both picks the members out of the item and writes them.
template <class R, class T>
support::Field<R> kept_member(std::string_view key, std::optional<T> R::*member) {
  auto f = support::left_out_when_none(support::written_field(key, member));
  f.absent = [member](R& r) { (r.*member).reset(); };
  return f;
}

template <class R, class T, class Keep>
support::Field<R> kept_field(std::string_view key, std::optional<T> R::*member, Keep keep) {
  auto f = kept_member(key, member);
  f.read = [member, keep](R& r, const json& value) {
    r.*member = keep(value);
    return support::detail::Result{};
  };
  return f;
}

// A field the summary sets itself: the item's member of that name is passed over.
template <class R>
support::Field<R> set_by_summary(support::Field<R> f) {
  f.read = [](R&, const json&) { return support::detail::Result{}; };
  f.absent = [](R&) {};
  return f;
}

// A member of the item that is read and never written as it is.
template <class R, class Read>
support::Field<R> read_only_field(std::string_view key, Read read) {
  support::Field<R> f;
  f.key = key;
  f.read = [read](R& r, const json& value) {
    read(r, value);
    return support::detail::Result{};
  };
  f.absent = [](R&) {};
  f.write = [](const R&) { return nlohmann::ordered_json(); };
  f.is_none = [](const R&) { return true; };
  f.none_left_out = true;
  return f;
}

std::optional<json> scalar_copy(const json& value) {
  if (is_scalar(value)) return value;
  return std::nullopt;
}

std::optional<bool> flag_copy(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::nullopt;
}

template <std::size_t limit>
std::optional<std::string> text_copy(const json& value) {
  if (value.is_string()) return cut_bytes(value.get_ref<const std::string&>(), limit);
  return std::nullopt;
}

template <class R>
support::Field<R> scalar_field(std::string_view key, std::optional<json> R::*member) {
  return kept_field(key, member, scalar_copy);
}

// A mark the summary sets itself, written when set.
template <class R>
support::Field<R> mark_field(std::string_view key, bool R::*member) {
  return set_by_summary(
      support::left_out_when(support::written_field(key, member), [member](const R& r) { return !(r.*member); }));
}

// A nested value kept when its compact text is small enough, else marked as
// cut by `cut`.
template <class R>
support::Field<R> bounded_field(std::string_view key, std::optional<json> R::*member, bool R::*cut) {
  auto f = kept_member(key, member);
  f.read = [member, cut](R& r, const json& value) {
    r.*member = bounded_json_copy(value);
    r.*cut = !(r.*member);
    return support::detail::Result{};
  };
  return f;
}

// The written form of the record the table reads out of `value`, an object.
template <class R>
json summary_of(const json& value) {
  const auto& table = record_reader(support::Tag<R>{});
  auto read = table.read(value);
  return read ? support::write_record<json>(*read) : json::object();
}

struct FileChangeSummary {
  std::optional<json> kind, additions, deletions, diff_bytes, diff_truncated, path_truncated, move_path_truncated;
  std::optional<std::string> path, move_path;
};

const support::RecordReader<FileChangeSummary>& record_reader(support::Tag<FileChangeSummary>) {
  using R = FileChangeSummary;
  static const support::RecordReader<R> table(
      "FileChangeSummary", support::UnknownKeys::ignore,
      {scalar_field("kind", &R::kind), scalar_field("additions", &R::additions),
       scalar_field("deletions", &R::deletions), scalar_field("diffBytes", &R::diff_bytes),
       scalar_field("diffTruncated", &R::diff_truncated), scalar_field("pathTruncated", &R::path_truncated),
       scalar_field("movePathTruncated", &R::move_path_truncated),
       kept_field("path", &R::path, text_copy<command_part_bytes>),
       kept_field("movePath", &R::move_path, text_copy<command_part_bytes>)});
  return table;
}

// An entry of a tool result's content; its text is cut afterwards, to what
// is left of the budget the entries share.
struct ContentEntrySummary {
  std::optional<std::string> type, mime_type, name, uri, text;
  bool text_cut = false;
  std::optional<std::size_t> data_bytes;
  bool data_left_out = false;
};

// Binary data is never kept, only its size.
support::Field<ContentEntrySummary> data_field() {
  return read_only_field<ContentEntrySummary>("data", [](ContentEntrySummary& r, const json& value) {
    if (!value.is_string()) return;
    r.data_bytes = value.get_ref<const std::string&>().size();
    r.data_left_out = true;
  });
}

const support::RecordReader<ContentEntrySummary>& record_reader(support::Tag<ContentEntrySummary>) {
  using R = ContentEntrySummary;
  static const support::RecordReader<R> table(
      "ContentEntrySummary", support::UnknownKeys::ignore,
      {kept_field("type", &R::type, text_copy<name_bytes>), kept_field("mimeType", &R::mime_type, text_copy<name_bytes>),
       kept_field("name", &R::name, text_copy<name_bytes>), kept_field("uri", &R::uri, text_copy<name_bytes>),
       kept_field("text", &R::text, text_copy<std::string::npos>), mark_field("textTruncated", &R::text_cut),
       data_field(), set_by_summary(kept_member("dataBytes", &R::data_bytes)),
       mark_field("dataTruncated", &R::data_left_out)});
  return table;
}

struct ToolResultSummary {
  std::optional<bool> is_error, content_truncated;
  std::optional<json> structured_content;
  bool structured_content_cut = false;
  std::optional<json> content;
};

// The first entries, their texts within one budget; anything cut or passed
// over marks the content as truncated.
support::Field<ToolResultSummary> content_field() {
  auto f = kept_member("content", &ToolResultSummary::content);
  f.read = [](ToolResultSummary& r, const json& content) {
    if (!content.is_array()) return support::detail::Result{};
    json entries = json::array();
    bool cut = content.size() > listed_entries;
    std::size_t budget = content_text_budget;
    for (std::size_t i = 0; i < content.size() && i < listed_entries; ++i) {
      if (!content[i].is_object()) {
        cut = true;
        continue;
      }
      auto entry = record_reader(support::Tag<ContentEntrySummary>{}).read(content[i]);
      if (!entry) continue;
      if (entry->text) {
        const std::size_t whole = entry->text->size();
        entry->text = cut_bytes(*entry->text, budget);
        budget -= entry->text->size();
        entry->text_cut = entry->text->size() < whole;
      }
      cut = cut || entry->text_cut || entry->data_left_out;
      auto written = support::write_record<json>(*entry);
      if (!written.empty()) entries.push_back(std::move(written));
    }
    r.content = std::move(entries);
    if (cut) r.content_truncated = true;
    return support::detail::Result{};
  };
  return f;
}

// The item's own mark, unless the content was cut, whichever is read first.
support::Field<ToolResultSummary> content_truncated_field() {
  auto f = kept_member("contentTruncated", &ToolResultSummary::content_truncated);
  f.read = [](ToolResultSummary& r, const json& value) {
    if (!r.content_truncated.value_or(false)) r.content_truncated = flag_copy(value);
    return support::detail::Result{};
  };
  f.absent = [](ToolResultSummary&) {};
  return f;
}

const support::RecordReader<ToolResultSummary>& record_reader(support::Tag<ToolResultSummary>) {
  using R = ToolResultSummary;
  static const support::RecordReader<R> table(
      "ToolResultSummary", support::UnknownKeys::ignore,
      {kept_field("isError", &R::is_error, flag_copy), content_truncated_field(),
       bounded_field("structuredContent", &R::structured_content, &R::structured_content_cut),
       mark_field("structuredContentTruncated", &R::structured_content_cut), content_field()});
  return table;
}

std::optional<json> command_part_copy(const json& value) {
  if (value.is_string()) return cut_bytes(value.get<std::string>(), nested_value_bytes);
  if (!value.is_array()) return std::nullopt;
  json parts = json::array();
  for (std::size_t i = 0; i < value.size() && i < listed_entries; ++i) {
    if (value[i].is_string()) parts.push_back(cut_bytes(value[i].get<std::string>(), command_part_bytes));
  }
  return parts;
}

std::optional<json> result_copy(const json& value) {
  if (value.is_null()) return value;
  if (value.is_object()) return summary_of<ToolResultSummary>(value);
  return std::nullopt;
}

std::optional<json> changes_copy(const json& value) {
  if (!value.is_array()) return std::nullopt;
  json kept = json::array();
  for (std::size_t i = 0; i < value.size() && i < listed_changes; ++i) {
    if (value[i].is_object()) kept.push_back(summary_of<FileChangeSummary>(value[i]));
  }
  return kept;
}

struct ItemSummary {
  std::optional<json> type, status, exit_code, duration_ms, output_bytes, output_truncated, command_truncated,
      cwd_truncated, changes_truncated, read_only_hint;
  std::optional<std::string> server, tool, plugin_id, title;
  std::optional<json> arguments, error, result, command, cwd, changes;
  bool arguments_cut = false;
  bool error_cut = false;
};

const support::RecordReader<ItemSummary>& record_reader(support::Tag<ItemSummary>) {
  using R = ItemSummary;
  static const support::RecordReader<R> table(
      "ItemSummary", support::UnknownKeys::ignore,
      {scalar_field("type", &R::type),
       scalar_field("status", &R::status),
       scalar_field("exitCode", &R::exit_code),
       scalar_field("durationMs", &R::duration_ms),
       scalar_field("outputBytes", &R::output_bytes),
       scalar_field("outputTruncated", &R::output_truncated),
       scalar_field("commandTruncated", &R::command_truncated),
       scalar_field("cwdTruncated", &R::cwd_truncated),
       scalar_field("changesTruncated", &R::changes_truncated),
       scalar_field("readOnlyHint", &R::read_only_hint),
       kept_field("server", &R::server, text_copy<name_bytes>),
       kept_field("tool", &R::tool, text_copy<name_bytes>),
       kept_field("pluginId", &R::plugin_id, text_copy<name_bytes>),
       kept_field("title", &R::title, text_copy<name_bytes>),
       bounded_field("arguments", &R::arguments, &R::arguments_cut),
       mark_field("argumentsTruncated", &R::arguments_cut),
       bounded_field("error", &R::error, &R::error_cut),
       mark_field("errorTruncated", &R::error_cut),
       kept_field("result", &R::result, result_copy),
       kept_field("command", &R::command, command_part_copy),
       kept_field("cwd", &R::cwd, command_part_copy),
       kept_field("changes", &R::changes, changes_copy)});
  return table;
}

// What stands in for the whole payload.
struct PayloadSummary {
  bool truncated = true;
  std::optional<json> item;
};

const support::RecordReader<PayloadSummary>& record_reader(support::Tag<PayloadSummary>) {
  using R = PayloadSummary;
  static const support::RecordReader<R> table(
      "PayloadSummary", support::UnknownKeys::ignore,
      {set_by_summary(support::written_field("truncated", &R::truncated)), kept_field("item", &R::item, [](const json& item) -> std::optional<json> {
         if (item.is_object()) return summary_of<ItemSummary>(item);
         return std::nullopt;
       })});
  return table;
}

}  // namespace

json summarize_thread_payload(const json& payload) {
  if (!payload.is_object()) return support::write_record<json>(PayloadSummary{});
  return summary_of<PayloadSummary>(payload);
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
                                                                 std::string_view thread_id, ThreadEventInput input,
                                                                 const std::stop_token& stop) {
  std::vector<ThreadEventInput> one;
  one.push_back(std::move(input));
  auto stored = record_thread_events(database, thread_id, std::move(one), stop);
  if (stored.empty()) return std::nullopt;
  return std::move(stored.front());
}

std::vector<threads::WorkspaceThreadEvent> record_thread_events(storage::DatabaseHandle& database,
                                                                std::string_view thread_id,
                                                                std::vector<ThreadEventInput> inputs,
                                                                const std::stop_token& stop) {
  std::vector<threads::WorkspaceThreadEvent> events;
  events.reserve(inputs.size());
  for (auto& input : inputs) events.push_back(bounded_thread_event(thread_id, std::move(input)));
  const auto append = [&] { return threads::append_workspace_thread_events_numbering(database, events); };
  // Almost always taken at once; only a refused write is tried again, whole.
  auto stored = append();
  if (!stored) {
    const std::string what = fmt::format("{} events of thread {}", events.size(), thread_id);
    if (storage::is_passing_refusal(stored.error())) {
      stored = storage::write_until_taken(what, stop, append);
    } else {
      storage::log_write_lost(what, stored.error());
    }
  }
  if (!stored) return {};
  return events;
}

}  // namespace brindlemoor::thread_runtime
