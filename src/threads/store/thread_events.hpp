#pragma once
// The numbered event log of each thread: appending, paging back through it,
// and the JSON forms of an event, a page and an update.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/event_records.hpp"
#include "storage/engine/database.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

using events::CanonicalEventKind;

struct WorkspaceThreadEvent : events::EventBody {
  std::string id;
  std::string thread_id;
  std::int64_t sequence = 0;  // assigned by the append
  std::string occurred_at;

  bool operator==(const WorkspaceThreadEvent&) const = default;
};

// A thread with one page of its events, oldest first; `next_before_sequence`
// is the page's first sequence when older events exist.
struct WorkspaceThreadPage {
  WorkspaceThread thread;
  std::vector<WorkspaceThreadEvent> events;
  std::optional<std::int64_t> next_before_sequence;
};

const support::RecordReader<WorkspaceThreadEvent>& record_reader(support::Tag<WorkspaceThreadEvent>);
const support::RecordReader<WorkspaceThreadPage>& record_reader(support::Tag<WorkspaceThreadPage>);

// The kind's name, such as "approval-requested".
std::string_view thread_event_kind_text(CanonicalEventKind kind);
// The same as a JSON string.
nlohmann::json thread_event_kind_name(CanonicalEventKind kind);

// Stores the event as the thread's next one (its sequence is ignored) and
// keeps the thread's last sequence, update time and, for activity events,
// last activity time in step, all in one immediate transaction. Ids that are
// not UUIDs are InvalidInput before anything is locked.
storage::StorageResult<WorkspaceThreadEvent> append_workspace_thread_event(storage::DatabaseHandle& database,
                                                                           WorkspaceThreadEvent event);
// As above for each event in turn, all in one immediate transaction: all are
// stored or none.
storage::StorageResult<std::vector<WorkspaceThreadEvent>> append_workspace_thread_events(
    storage::DatabaseHandle& database, std::vector<WorkspaceThreadEvent> events);
// The same, numbering the caller's events in place, so that a write the
// database refused can be made again with them: their numbers count only
// once it succeeded.
storage::StorageResult<void> append_workspace_thread_events_numbering(storage::DatabaseHandle& database,
                                                                      std::vector<WorkspaceThreadEvent>& events);

// `limit` events (1 to 500, 200 when none) before `before_sequence` (at least
// 1; none: the newest), failures in the thread vocabulary.
std::expected<WorkspaceThreadPage, ipc::CommandError> load_workspace_thread_page(
    const core::ApplicationState& state, std::string_view thread_id, std::optional<std::int64_t> before_sequence,
    std::optional<std::int64_t> limit);

// The twelve keys of an event, in their fixed order.
nlohmann::ordered_json serialize_workspace_thread_event(const WorkspaceThreadEvent& event);
// `events`, `nextBeforeSequence`, `thread`.
nlohmann::ordered_json serialize_workspace_thread_page(const WorkspaceThreadPage& page);
// `thread`, `events`: the payload of the update event.
nlohmann::ordered_json serialize_workspace_thread_update(const WorkspaceThread& thread,
                                                         std::span<const WorkspaceThreadEvent> events);

}  // namespace brindlemoor::threads
