#pragma once
// The black box: the workspace activity log that tasks, agent runs and team
// runs write into, under the user's recording settings. Recording is best
// effort: it returns nothing and never fails its caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::events {

// Ties an event to its origin. The first four ids become payload fields; the
// workspace id becomes the row's workspace and never enters the payload.
// This is the correlation that tasks, runs and team runs build for every
// event they record.
struct EventCorrelation {
  std::optional<std::string> run_id;
  std::optional<std::string> task_id;
  std::optional<std::string> team_run_id;
  std::optional<std::string> work_item_id;
  std::optional<std::string> workspace_id;
};
// The ids an event's payload carries: the workspace id has a column of its own.
const support::RecordReader<EventCorrelation>& record_reader(support::Tag<EventCorrelation>);

// One row of the log.
struct BlackboxEvent {
  std::string id;
  std::optional<std::string> workspace_id;
  std::int64_t sequence = 0;
  std::string occurred_at;
  std::string type;
  std::string source;
  std::string summary;
  nlohmann::json payload = nlohmann::json::object();
};

// The recording switches of the `blackbox` settings.
struct BlackboxRecording {
  std::vector<std::string> excluded_workspace_ids;
  bool record_file_paths = false;
  bool record_prompts = false;
  bool record_structured_payloads = false;
};

using BlackboxField = std::pair<std::string, nlohmann::json>;

// Records one event unless its type or source holds a byte other than a-z,
// 0-9, "." and "-", the settings cannot be read, or its workspace is
// excluded. Fields are laid over the correlation ids in order (a later key
// replaces an earlier one), then filtered by the settings.
void record_blackbox_event_fields(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                  std::string_view type, std::string_view source, std::string_view summary,
                                  std::vector<BlackboxField> fields);

void record_blackbox_event_one_field(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                     std::string_view type, std::string_view source, std::string_view summary,
                                     BlackboxField field);
void record_blackbox_event(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                           std::string_view type, std::string_view source, std::string_view summary,
                           BlackboxField first, BlackboxField second);
void record_blackbox_event_three_fields(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                        std::string_view type, std::string_view source, std::string_view summary,
                                        BlackboxField first, BlackboxField second, BlackboxField third);

// {"runId", "taskId", "teamRunId", "workItemId"} for the ids present.
nlohmann::json build_event_correlation(const EventCorrelation& correlation);

// One event of the log as its recorder gives it, before the correlation and
// the settings are applied.
struct BlackboxRecord {
  std::string type;
  std::string source;
  std::string summary;
  std::vector<BlackboxField> fields;
};

// Records each as record_blackbox_event_fields does, in order, with the
// settings read once, through `connection` inside the caller's immediate
// transaction, so that they reach the disk with the caller's writes. A write
// that fails fails the whole; the caller's rollback then undoes them all.
storage::StorageResult<void> record_blackbox_events_in(storage::Connection& connection,
                                                       const EventCorrelation& correlation,
                                                       std::vector<BlackboxRecord> records);

// The text elements of a JSON array, in order; anything else gives none.
std::vector<std::string> read_excluded_workspace_ids(const nlohmann::json& value);

// The switches of the effective settings' "blackbox" object; none when the
// settings have no such object.
std::optional<BlackboxRecording> read_blackbox_recording(const nlohmann::json& effective_settings);

// The entry when the settings let its key through, by the key's class: always
// kept, prompt, file path, or structured.
std::optional<BlackboxField> filter_blackbox_payload(const BlackboxRecording& settings, const std::string& key,
                                                     const nlohmann::json& value);

// Writes one row numbered after the whole log's highest sequence, in one
// immediate transaction. None when the workspace is excluded: the database is
// then not touched.
storage::StorageResult<std::optional<BlackboxEvent>> append_blackbox_event(
    storage::DatabaseHandle& database, std::string id, std::optional<std::string> workspace_id, std::string occurred_at,
    std::string type, std::string source, std::string summary, const nlohmann::json& payload,
    const BlackboxRecording& settings);

}  // namespace brindlemoor::events
