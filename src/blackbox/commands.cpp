#include "blackbox/commands.hpp"

#include <nlohmann/json.hpp>

#include "blackbox/blackbox_requests.hpp"
#include "blackbox/blackbox_storage.hpp"
#include "blackbox/blackbox_timeline.hpp"
#include "core/application_state.hpp"
#include "events/blackbox_rows.hpp"
#include "ipc/command_binder.hpp"
#include "workspaces/workspace_errors.hpp"

namespace brindlemoor::blackbox {
namespace {

using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json write_page(const BlackboxTimelinePage& page) {
  ordered_json events = ordered_json::array();
  for (const auto& event : page.events) events.push_back(events::write_blackbox_event<ordered_json>(event));
  ordered_json out;
  out["events"] = std::move(events);
  out["hasMore"] = page.has_more;
  out["nextBeforeSequence"] = page.next_before_sequence ? ordered_json(*page.next_before_sequence) : nullptr;
  out["total"] = page.total;
  return out;
}

ordered_json write_diagnostics(const BlackboxStorageDiagnostics& diagnostics) {
  ordered_json usage = ordered_json::array();
  for (const auto& group : diagnostics.workspace_usage) {
    ordered_json entry;
    entry["estimatedBytes"] = group.totals.estimated_bytes;
    entry["eventCount"] = group.totals.event_count;
    entry["newestAt"] = optional_text(group.totals.newest);
    entry["oldestAt"] = optional_text(group.totals.oldest);
    entry["workspaceId"] = optional_text(group.workspace_id);
    usage.push_back(std::move(entry));
  }
  ordered_json out;
  out["eligibleBytes"] = diagnostics.eligible_bytes;
  out["eligibleEventCount"] = diagnostics.eligible_event_count;
  out["estimatedBytes"] = diagnostics.totals.estimated_bytes;
  out["eventCount"] = diagnostics.totals.event_count;
  out["lastCleanupAt"] = optional_text(diagnostics.last_cleanup_at);
  out["newestAt"] = optional_text(diagnostics.totals.newest);
  out["oldestAt"] = optional_text(diagnostics.totals.oldest);
  out["retentionDays"] = diagnostics.retention_days ? ordered_json(*diagnostics.retention_days) : nullptr;
  out["workspaceUsage"] = std::move(usage);
  return out;
}

ordered_json write_cleanup(const BlackboxCleanupResult& result) {
  ordered_json out;
  out["deletedEvents"] = result.deleted_events;
  out["estimatedBytesReclaimed"] = result.estimated_bytes_reclaimed;
  out["finishedAt"] = result.finished_at;
  return out;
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
         return ipc::json_text(write_page(*page));
       });
  bind("phase_ten_get_blackbox_storage_diagnostics", [](core::ApplicationState& state, const PhaseTenEmptyRequest&) {
    return answer(load_blackbox_storage_diagnostics(*state.database), write_diagnostics);
  });
  bind("phase_ten_cleanup_blackbox_history", [](core::ApplicationState& state, const PhaseTenEmptyRequest&) {
    return answer(cleanup_blackbox_history(*state.database), write_cleanup);
  });
}

}  // namespace brindlemoor::blackbox
