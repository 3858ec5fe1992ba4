#include "threads/store/thread_events.hpp"

#include <algorithm>

#include "ipc/command_binder.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "storage/tables/workspace_thread_store.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::threads {

using storage::StorageError;
using storage::StorageResult;

namespace {

constexpr std::int64_t default_page_size = 200;
constexpr std::int64_t largest_page_size = 500;

// A kind written as a JSON string (or one-key object) first, else the bare
// name; names match exactly, letter case included.
std::expected<CanonicalEventKind, std::string> parse_stored_event_kind(std::string_view text) {
  auto index = read_stored_word(text, events::canonical_event_kind_words);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<CanonicalEventKind>(*index);
}

// A payload that is NULL, not text, not JSON or not an object reads as {}.
nlohmann::json tolerant_payload(const storage::Statement& row, int column) {
  auto text = row.text(column);
  if (!text) return nlohmann::json::object();
  auto document = support::parse_json_document(*text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return nlohmann::json::object();
  return std::move(document->value);
}

const auto& thread_event_row() {
  using R = WorkspaceThreadEvent;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("thread_id", &R::thread_id), column("sequence", &R::sequence),
      column("occurred_at", &R::occurred_at), storage::word_column("kind", &R::kind, parse_stored_event_kind),
      column("turn_id", &R::turn_id), column("item_id", &R::item_id), column("role", &R::role),
      column("title", &R::title), column("text", &R::text), column("status", &R::status),
      storage::custom_column("payload_json", &R::payload, tolerant_payload));
  return table;
}

// The events of one thread; the caller adds its own conditions and order.
const std::string& event_columns() {
  static const std::string sql = "SELECT " + thread_event_row().select_list() +
                                 " FROM workspace_thread_events WHERE thread_id = ?";
  return sql;
}

StorageResult<WorkspaceThreadEvent> map_thread_event_row(const storage::Statement& row) {
  return thread_event_row().decode(row);
}

StorageResult<std::int64_t> next_thread_event_sequence(storage::Connection& connection, std::string_view thread_id) {
  auto row =
      connection.prepare("SELECT COALESCE(MAX(sequence), 0) + 1 FROM workspace_thread_events WHERE thread_id = ?");
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(thread_id); !bound) return std::unexpected(std::move(bound.error()));
  if (auto more = row->step(); !more) return std::unexpected(std::move(more.error()));
  return row->int64(0);
}

// At most `count` events, newest first.
StorageResult<std::vector<WorkspaceThreadEvent>> read_newest_events(storage::DatabaseHandle& database,
                                                                    std::string_view thread_id,
                                                                    std::optional<std::int64_t> before_sequence,
                                                                    std::int64_t count) {
  static const std::string newest_sql = event_columns() + " ORDER BY sequence DESC LIMIT ?";
  static const std::string before_sql = event_columns() + " AND sequence < ? ORDER BY sequence DESC LIMIT ?";
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto rows = db->connection().prepare(before_sequence ? before_sql : newest_sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto bound = before_sequence ? rows->bind_all(thread_id, *before_sequence, count) : rows->bind_all(thread_id, count);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return storage::collect_rows(*rows, map_thread_event_row);
}

}  // namespace

std::string_view thread_event_kind_text(CanonicalEventKind kind) { return events::canonical_event_kind_name(kind); }

nlohmann::json thread_event_kind_name(CanonicalEventKind kind) { return nlohmann::json(thread_event_kind_text(kind)); }

StorageResult<WorkspaceThreadEvent> append_workspace_thread_event(storage::DatabaseHandle& database,
                                                                  WorkspaceThreadEvent event) {
  std::vector<WorkspaceThreadEvent> one;
  one.push_back(std::move(event));
  auto stored = append_workspace_thread_events(database, std::move(one));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::move(stored->front());
}

StorageResult<std::vector<WorkspaceThreadEvent>> append_workspace_thread_events(
    storage::DatabaseHandle& database, std::vector<WorkspaceThreadEvent> events) {
  if (auto stored = append_workspace_thread_events_numbering(database, events); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return events;
}

StorageResult<void> append_workspace_thread_events_numbering(storage::DatabaseHandle& database,
                                                             std::vector<WorkspaceThreadEvent>& events) {
  for (const auto& event : events) {
    if (!support::parse_uuid(event.id) || !support::parse_uuid(event.thread_id)) {
      return std::unexpected(StorageError::invalid_input());
    }
  }
  if (events.empty()) return {};
  return storage::with_immediate_transaction(
      database, [&](storage::Connection& connection) -> StorageResult<void> {
        for (auto& event : events) {
          auto sequence = next_thread_event_sequence(connection, event.thread_id);
          if (!sequence) return std::unexpected(std::move(sequence.error()));
          event.sequence = *sequence;
          auto inserted = connection.execute(
              "INSERT INTO workspace_thread_events (id, thread_id, sequence, occurred_at, kind, turn_id, item_id, "
              "role, title, text, status, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              event.id, event.thread_id, event.sequence, event.occurred_at, thread_event_kind_text(event.kind),
              event.turn_id, event.item_id, event.role, event.title, event.text, event.status,
              ipc::json_text(event.payload).text);
          if (!inserted) return std::unexpected(std::move(inserted.error()));
          auto updated = storage::workspace_thread_store::record_event(connection, event.thread_id, event.sequence,
                                                                       event.id, event.occurred_at);
          if (!updated) return std::unexpected(std::move(updated.error()));
        }
        return {};
      });
}

std::expected<WorkspaceThreadPage, ipc::CommandError> load_workspace_thread_page(
    const core::ApplicationState& state, std::string_view thread_id, std::optional<std::int64_t> before_sequence,
    std::optional<std::int64_t> limit) {
  if ((before_sequence && *before_sequence < 1) || (limit && (*limit < 1 || *limit > largest_page_size))) {
    return std::unexpected(errors::invalid_argument());
  }
  auto thread = load_requested_thread(state, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));

  const std::int64_t page_size = limit.value_or(default_page_size);
  // One row beyond the page only tells whether older events exist.
  auto events = read_newest_events(*state.database, thread_id, before_sequence, page_size + 1);
  if (!events) return std::unexpected(map_thread_storage_error(events.error()));

  WorkspaceThreadPage page{std::move(*thread), std::move(*events), std::nullopt};
  const bool older = static_cast<std::int64_t>(page.events.size()) > page_size;
  if (older) page.events.pop_back();
  std::ranges::reverse(page.events);
  if (older && !page.events.empty()) page.next_before_sequence = page.events.front().sequence;
  return page;
}

namespace {

// A member of the event's shared body, named through the thread event.
template <class T>
support::Field<WorkspaceThreadEvent> event_body_field(std::string_view key, T events::EventBody::*member) {
  return support::field<WorkspaceThreadEvent, T>(key, member);
}

}  // namespace

const support::RecordReader<WorkspaceThreadEvent>& record_reader(support::Tag<WorkspaceThreadEvent>) {
  using R = WorkspaceThreadEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceThreadEvent", support::UnknownKeys::ignore,
      {field("id", &R::id), event_body_field("itemId", &R::item_id),
       support::worded_field<R, CanonicalEventKind>("kind", &R::kind, events::canonical_event_kind_words),
       field("occurredAt", &R::occurred_at), event_body_field("payload", &R::payload),
       event_body_field("role", &R::role), field("sequence", &R::sequence), event_body_field("status", &R::status),
       event_body_field("text", &R::text), field("threadId", &R::thread_id), event_body_field("title", &R::title),
       event_body_field("turnId", &R::turn_id)});
  return reader;
}

const support::RecordReader<WorkspaceThreadPage>& record_reader(support::Tag<WorkspaceThreadPage>) {
  using R = WorkspaceThreadPage;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceThreadPage", support::UnknownKeys::ignore,
      {field("events", &R::events), field("nextBeforeSequence", &R::next_before_sequence),
       field("thread", &R::thread)});
  return reader;
}

// The thread first, then the events that changed it.
struct WorkspaceThreadUpdate {
  WorkspaceThread thread;
  std::vector<WorkspaceThreadEvent> events;
};

const support::RecordReader<WorkspaceThreadUpdate>& record_reader(support::Tag<WorkspaceThreadUpdate>) {
  using R = WorkspaceThreadUpdate;
  static const support::RecordReader<R> reader(
      "WorkspaceThreadUpdate", support::UnknownKeys::ignore,
      {support::field("thread", &R::thread), support::field("events", &R::events)});
  return reader;
}

nlohmann::ordered_json serialize_workspace_thread_event(const WorkspaceThreadEvent& event) {
  return support::write_record<nlohmann::ordered_json>(event);
}

nlohmann::ordered_json serialize_workspace_thread_page(const WorkspaceThreadPage& page) {
  return support::write_record<nlohmann::ordered_json>(page);
}

nlohmann::ordered_json serialize_workspace_thread_update(const WorkspaceThread& thread,
                                                         std::span<const WorkspaceThreadEvent> events) {
  return support::write_record<nlohmann::ordered_json>(
      WorkspaceThreadUpdate{thread, std::vector<WorkspaceThreadEvent>(events.begin(), events.end())});
}

}  // namespace brindlemoor::threads
