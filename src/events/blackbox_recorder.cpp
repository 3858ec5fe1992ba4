#include "events/blackbox_recorder.hpp"

#include <algorithm>
#include <array>

#include "agent_output/json_operations.hpp"
#include "agent_output/secret_masking.hpp"
#include "events/activity_tracker.hpp"
#include "events/blackbox_event_store.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::events {

using nlohmann::json;
using storage::Connection;
using storage::StorageError;
using storage::StorageResult;

namespace {

constexpr std::array<std::string_view, 10> always_kept_keys{
    "checkId", "checkpointId", "previousRunId", "reason",    "replacementRunId",
    "runId",   "status",       "taskId",        "teamRunId", "workItemId"};
constexpr std::array<std::string_view, 2> prompt_keys{"message", "prompt"};
constexpr std::array<std::string_view, 8> file_path_keys{"conflicts", "file",  "filePath",         "files",
                                                         "path",      "paths", "workingDirectory", "worktreePath"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

// Lower-case ASCII letters, digits, "." and "-"; the empty text passes.
bool is_event_word(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

}  // namespace

const support::RecordReader<EventCorrelation>& record_reader(support::Tag<EventCorrelation>) {
  using R = EventCorrelation;
  using support::field;
  using support::left_out_when_none;
  static const support::RecordReader<R> reader(
      "EventCorrelation", support::UnknownKeys::ignore,
      {left_out_when_none(field("runId", &R::run_id)), left_out_when_none(field("taskId", &R::task_id)),
       left_out_when_none(field("teamRunId", &R::team_run_id)),
       left_out_when_none(field("workItemId", &R::work_item_id))});
  return reader;
}

json build_event_correlation(const EventCorrelation& correlation) {
  return support::write_record<json>(correlation);
}

std::vector<std::string> read_excluded_workspace_ids(const json& value) { return json_array_strings(value); }

std::optional<BlackboxRecording> read_blackbox_recording(const json& effective_settings) {
  if (!effective_settings.is_object()) return std::nullopt;
  const auto blackbox = effective_settings.find("blackbox");
  if (blackbox == effective_settings.end() || !blackbox->is_object()) return std::nullopt;
  const auto excluded = blackbox->find("excludedWorkspaceIds");
  return BlackboxRecording{
      .excluded_workspace_ids =
          excluded != blackbox->end() ? read_excluded_workspace_ids(*excluded) : std::vector<std::string>{},
      .record_file_paths = agent_output::json_member_is_true(*blackbox, "recordFilePaths"),
      .record_prompts = agent_output::json_member_is_true(*blackbox, "recordPrompts"),
      .record_structured_payloads = agent_output::json_member_is_true(*blackbox, "recordStructuredPayloads"),
  };
}

std::optional<BlackboxField> filter_blackbox_payload(const BlackboxRecording& settings, const std::string& key,
                                                     const json& value) {
  bool kept = false;
  if (is_one_of(always_kept_keys, key)) {
    kept = true;
  } else if (is_one_of(prompt_keys, key)) {
    kept = settings.record_prompts;
  } else if (is_one_of(file_path_keys, key)) {
    kept = settings.record_file_paths;
  } else {
    kept = settings.record_structured_payloads;
  }
  if (!kept) return std::nullopt;
  return BlackboxField{key, value};
}

namespace {

// A row ready for the log: its payload filtered by the settings and masked.
struct PreparedRow {
  json payload;
  std::string payload_text;
  std::string summary;
};

StorageResult<PreparedRow> prepare_row(const json& payload, std::string summary, const BlackboxRecording& settings) {
  // The log outlives the runs and is exported: what looks like a secret in
  // its texts is masked.
  PreparedRow row{.payload = json::object(), .payload_text = {}, .summary = {}};
  if (payload.is_object()) {
    for (auto entry = payload.begin(); entry != payload.end(); ++entry) {
      if (auto kept = filter_blackbox_payload(settings, entry.key(), *entry))
        row.payload[kept->first] = agent_output::mask_secrets_in_strings(kept->second);
    }
  }
  row.summary = agent_output::mask_secrets_in_string(std::move(summary));
  try {
    row.payload_text = row.payload.dump();
  } catch (const json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
  return row;
}

bool is_excluded(const BlackboxRecording& settings, const std::optional<std::string>& workspace_id) {
  return workspace_id &&
         std::ranges::find(settings.excluded_workspace_ids, *workspace_id) != settings.excluded_workspace_ids.end();
}

// Numbered after the whole log's highest sequence.
StorageResult<std::int64_t> insert_row(Connection& connection, const std::string& id,
                                       const std::optional<std::string>& workspace_id, const std::string& occurred_at,
                                       const std::string& type, const std::string& source, const PreparedRow& row) {
  auto sequence = blackbox_event_store::next_sequence(connection);
  if (!sequence) return std::unexpected(std::move(sequence.error()));
  if (auto inserted = blackbox_event_store::insert_event(connection, workspace_id, *sequence,
                                                         {id, occurred_at, type, source, row.summary, row.payload_text});
      !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  return *sequence;
}

json correlated_payload(const EventCorrelation& correlation, std::vector<BlackboxField> fields) {
  json payload = build_event_correlation(correlation);
  for (auto& [key, value] : fields) payload[std::move(key)] = std::move(value);
  return payload;
}

// A row of a batch: its own values, its type and source read from its record.
struct BatchRow {
  std::string id;
  std::string occurred_at;
  const BlackboxRecord* record;
  PreparedRow row;
};

}  // namespace

StorageResult<std::optional<BlackboxEvent>> append_blackbox_event(
    storage::DatabaseHandle& database, std::string id, std::optional<std::string> workspace_id, std::string occurred_at,
    std::string type, std::string source, std::string summary, const json& payload, const BlackboxRecording& settings) {
  if (is_excluded(settings, workspace_id)) return std::optional<BlackboxEvent>();
  auto row = prepare_row(payload, std::move(summary), settings);
  if (!row) return std::unexpected(std::move(row.error()));
  return storage::with_immediate_transaction(
      database, [&](Connection& connection) -> StorageResult<std::optional<BlackboxEvent>> {
        auto sequence = insert_row(connection, id, workspace_id, occurred_at, type, source, *row);
        if (!sequence) return std::unexpected(std::move(sequence.error()));
        return BlackboxEvent{.id = std::move(id),
                             .workspace_id = std::move(workspace_id),
                             .sequence = *sequence,
                             .occurred_at = std::move(occurred_at),
                             .type = std::move(type),
                             .source = std::move(source),
                             .summary = std::move(row->summary),
                             .payload = std::move(row->payload)};
      });
}

StorageResult<void> record_blackbox_events_in(Connection& connection, const EventCorrelation& correlation,
                                              std::vector<BlackboxRecord> records) {
  if (records.empty()) return {};
  auto settings = storage::load_runtime_preferences(connection);
  if (!settings) return {};
  const auto recording = read_blackbox_recording(*settings);
  if (!recording || is_excluded(*recording, correlation.workspace_id)) return {};
  std::vector<BatchRow> rows;
  rows.reserve(records.size());
  for (auto& record : records) {
    if (!is_event_word(record.type) || !is_event_word(record.source)) continue;
    // A row that cannot be written is left out, as a single recording leaves it.
    auto row =
        prepare_row(correlated_payload(correlation, std::move(record.fields)), std::move(record.summary), *recording);
    if (!row) continue;
    rows.push_back({.id = support::new_uuid_text(),
                    .occurred_at = support::now_rfc3339(),
                    .record = &record,
                    .row = std::move(*row)});
  }
  if (rows.empty()) return {};
  auto first = blackbox_event_store::next_sequence(connection);
  if (!first) return std::unexpected(std::move(first.error()));
  std::vector<blackbox_event_store::EventRow> stored;
  stored.reserve(rows.size());
  for (const BatchRow& row : rows) {
    stored.push_back(
        {row.id, row.occurred_at, row.record->type, row.record->source, row.row.summary, row.row.payload_text});
  }
  return blackbox_event_store::insert_events(connection, correlation.workspace_id, stored, *first);
}

void record_blackbox_event_fields(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                  std::string_view type, std::string_view source, std::string_view summary,
                                  std::vector<BlackboxField> fields) {
  if (!is_event_word(type) || !is_event_word(source)) return;
  // Read afresh for every event, so a change applies from the next one on.
  auto settings = storage::load_runtime_preferences(database);
  if (!settings) return;
  auto recording = read_blackbox_recording(*settings);
  if (!recording) return;
  static_cast<void>(append_blackbox_event(
      database, support::new_uuid_text(), correlation.workspace_id, support::now_rfc3339(), std::string(type),
      std::string(source), std::string(summary), correlated_payload(correlation, std::move(fields)), *recording));
}

void record_blackbox_event_one_field(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                     std::string_view type, std::string_view source, std::string_view summary,
                                     BlackboxField field) {
  std::vector<BlackboxField> fields;
  fields.push_back(std::move(field));
  record_blackbox_event_fields(database, correlation, type, source, summary, std::move(fields));
}

void record_blackbox_event(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                           std::string_view type, std::string_view source, std::string_view summary,
                           BlackboxField first, BlackboxField second) {
  std::vector<BlackboxField> fields;
  fields.push_back(std::move(first));
  fields.push_back(std::move(second));
  record_blackbox_event_fields(database, correlation, type, source, summary, std::move(fields));
}

void record_blackbox_event_three_fields(storage::DatabaseHandle& database, const EventCorrelation& correlation,
                                        std::string_view type, std::string_view source, std::string_view summary,
                                        BlackboxField first, BlackboxField second, BlackboxField third) {
  std::vector<BlackboxField> fields;
  fields.push_back(std::move(first));
  fields.push_back(std::move(second));
  fields.push_back(std::move(third));
  record_blackbox_event_fields(database, correlation, type, source, summary, std::move(fields));
}

}  // namespace brindlemoor::events
