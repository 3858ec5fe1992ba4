#include "blackbox/commands.hpp"

#include <nlohmann/json.hpp>

#include "blackbox/blackbox_requests.hpp"
#include "blackbox/blackbox_storage.hpp"
#include "blackbox/blackbox_timeline.hpp"
#include "core/application_state.hpp"
#include "events/blackbox_rows.hpp"
#include "ipc/command_binder.hpp"
#include "storage/space_and_recovery/free_pages.hpp"
#include "support/json/json_reader.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::blackbox {

using nlohmann::ordered_json;
using support::field;
using support::part_field;

// The answers' tables; a usage group and the diagnostics show the totals
// they hold beside their own members.
const support::RecordReader<BlackboxTimelinePage>& record_reader(support::Tag<BlackboxTimelinePage>) {
  using R = BlackboxTimelinePage;
  static const support::RecordReader<R> reader(
      "BlackboxTimelinePage", support::UnknownKeys::ignore,
      {support::derived_field<R>("events",
                                 [](const R& page) {
                                   ordered_json events = ordered_json::array();
                                   for (const auto& event : page.events) {
                                     events.push_back(events::write_blackbox_event<ordered_json>(event));
                                   }
                                   return events;
                                 }),
       field("hasMore", &R::has_more), field("nextBeforeSequence", &R::next_before_sequence),
       field("total", &R::total)});
  return reader;
}

const support::RecordReader<BlackboxWorkspaceUsage>& record_reader(support::Tag<BlackboxWorkspaceUsage>) {
  using R = BlackboxWorkspaceUsage;
  using T = BlackboxEventTotals;
  static const support::RecordReader<R> reader(
      "BlackboxWorkspaceUsage", support::UnknownKeys::ignore,
      {part_field("estimatedBytes", &R::totals, &T::estimated_bytes),
       part_field("eventCount", &R::totals, &T::event_count), part_field("newestAt", &R::totals, &T::newest),
       part_field("oldestAt", &R::totals, &T::oldest), field("workspaceId", &R::workspace_id)});
  return reader;
}

const support::RecordReader<BlackboxStorageDiagnostics>& record_reader(support::Tag<BlackboxStorageDiagnostics>) {
  using R = BlackboxStorageDiagnostics;
  using T = BlackboxEventTotals;
  static const support::RecordReader<R> reader(
      "BlackboxStorageDiagnostics", support::UnknownKeys::ignore,
      {field("eligibleBytes", &R::eligible_bytes), field("eligibleEventCount", &R::eligible_event_count),
       part_field("estimatedBytes", &R::totals, &T::estimated_bytes),
       part_field("eventCount", &R::totals, &T::event_count), field("lastCleanupAt", &R::last_cleanup_at),
       part_field("newestAt", &R::totals, &T::newest), part_field("oldestAt", &R::totals, &T::oldest),
       field("retentionDays", &R::retention_days), field("workspaceUsage", &R::workspace_usage)});
  return reader;
}

const support::RecordReader<BlackboxCleanupResult>& record_reader(support::Tag<BlackboxCleanupResult>) {
  using R = BlackboxCleanupResult;
  static const support::RecordReader<R> reader(
      "BlackboxCleanupResult", support::UnknownKeys::ignore,
      {field("deletedEvents", &R::deleted_events), field("estimatedBytesReclaimed", &R::estimated_bytes_reclaimed),
       field("finishedAt", &R::finished_at)});
  return reader;
}

namespace {

template <class R>
ordered_json write_answer(const R& record) {
  return support::write_record<ordered_json>(record);
}

template <class T, class Write>
ipc::CommandOutcome answer(const storage::StorageResult<T>& result, Write write) {
  if (!result) return ipc::fail(workspaces::workspace_storage_error(result.error()));
  return ipc::json_text(write(*result));
}

}  // namespace

void register_blackbox_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, workspaces::errors::desktop_operation_failed());
  bind("phase_ten_list_blackbox_timeline",
       [](core::ApplicationState& state, const PhaseTenBlackboxTimelineRequest& request) -> ipc::CommandOutcome {
         auto page = list_blackbox_timeline(*state.database, request);
         if (!page) return ipc::fail(std::move(page.error()));
         return ipc::json_text(write_answer(*page));
       });
  bind("phase_ten_get_blackbox_storage_diagnostics", [](core::ApplicationState& state, const PhaseTenEmptyRequest&) {
    return answer(load_blackbox_storage_diagnostics(*state.database), write_answer<BlackboxStorageDiagnostics>);
  });
  bind("phase_ten_cleanup_blackbox_history", [](core::ApplicationState& state, const PhaseTenEmptyRequest&) {
    auto cleaned = cleanup_blackbox_history(*state.database);
    // The removed events' pages go back to the disk soon after, not at the
    // reclaimer's next turn.
    if (cleaned && cleaned->deleted_events > 0 && state.free_pages_nudge) state.free_pages_nudge->nudge();
    return answer(cleaned, write_answer<BlackboxCleanupResult>);
  });
}

}  // namespace brindlemoor::blackbox
