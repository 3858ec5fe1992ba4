#include "events/run_event_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent_output/secret_masking.hpp"
#include "events/canonical_event.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::events {

using nlohmann::json;
using storage::Connection;
using storage::StorageError;
using storage::StorageResult;

namespace {

// Keys are held sorted, so the first entries are the smallest ones.
json first_payload_entries(const json& payload) {
  json kept = json::object();
  if (!payload.is_object()) return kept;
  std::size_t count = 0;
  for (auto entry = payload.begin(); entry != payload.end() && count < stored_payload_entries; ++entry, ++count) {
    kept[entry.key()] = *entry;
  }
  return kept;
}

// Masked before it is cut, so that a cut cannot hide the start of a secret.
std::optional<std::string> masked_and_cut(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  std::string masked = agent_output::mask_secrets_in_string(*text);
  masked.resize(support::cut_at_char_count(masked, limit).size());
  return masked;
}

StorageResult<std::string> compact_text(const json& payload) {
  try {
    return payload.dump();
  } catch (const json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
}

// What an event stores beside the members it keeps as they are, which are
// read from `source` and copied only for a caller that asks for the event
// as stored.
struct PreparedEvent {
  const CanonicalEvent* source = nullptr;
  std::int64_t sequence = 0;
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> text = std::nullopt;
  json payload = json(nullptr);  // set by prepare
  std::string payload_text = {};
};

// The texts and the payload, which are masked and bounded, are made once.
StorageResult<PreparedEvent> prepare(const CanonicalEvent& event) {
  PreparedEvent prepared{.source = &event, .sequence = event.sequence};
  prepared.title = masked_and_cut(event.title, event_title_char_limit);
  prepared.text = masked_and_cut(event.text, event_text_char_limit);
  // A payload within the bound is masked as it stands, without a copy to cut it first.
  const bool within_bound = event.payload.is_object() && event.payload.size() <= stored_payload_entries;
  prepared.payload =
      agent_output::mask_secrets_in_strings(within_bound ? event.payload : first_payload_entries(event.payload));
  auto payload_text = compact_text(prepared.payload);
  if (!payload_text) return std::unexpected(std::move(payload_text.error()));
  prepared.payload_text = std::move(*payload_text);
  return prepared;
}

// The event as stored: its source's members with the prepared ones.
CanonicalEvent stored_event(PreparedEvent&& prepared) {
  const CanonicalEvent& event = *prepared.source;
  CanonicalEvent stored;
  stored.kind = event.kind;
  stored.turn_id = event.turn_id;
  stored.item_id = event.item_id;
  stored.role = event.role;
  stored.title = std::move(prepared.title);
  stored.text = std::move(prepared.text);
  stored.status = event.status;
  stored.payload = std::move(prepared.payload);
  stored.id = event.id;
  stored.run_id = event.run_id;
  stored.sequence = prepared.sequence;
  stored.occurred_at = event.occurred_at;
  stored.payload_text = event.payload_text;
  return stored;
}

StorageResult<std::int64_t> next_stored_sequence(Connection& connection, const std::string& run_id) {
  return storage::query_int64(connection,
                              "SELECT COALESCE(MAX(sequence), 0) + 1 FROM agent_run_events WHERE run_id = ?", run_id);
}

StorageResult<void> insert(Connection& connection, const PreparedEvent& prepared) {
  const CanonicalEvent& event = *prepared.source;
  auto inserted = connection.execute(
      "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, "
      "text, status, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      event.id, event.run_id, prepared.sequence, event.occurred_at, canonical_event_kind_name(event.kind),
      event.item_id, event.turn_id, event.role, prepared.title, prepared.text, event.status, prepared.payload_text);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

// Keeps the run's last events up to `last_sequence`; `left_out` of its
// events were never inserted, as this trim would have taken them again.
StorageResult<void> trim(Connection& connection, const std::string& run_id, std::int64_t last_sequence,
                         std::int64_t left_out = 0) {
  auto trimmed = connection.execute("DELETE FROM agent_run_events WHERE run_id = ? AND sequence <= ?", run_id,
                                    last_sequence - run_events_kept);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  if (*trimmed == 0 && left_out == 0) return {};
  auto moved = storage::agent_run_store::move_details_revision(connection, run_id);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return {};
}

StorageResult<bool> is_stored(Connection& connection, std::string_view sql, const auto&... args) {
  auto found = storage::query_int64(connection, sql, args...);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found != 0;
}

StorageError left_out_in_the_way() {
  return StorageError::sqlite(0, "an event left out of its chunk meets a stored one");
}

}  // namespace

const std::string& newest_run_events_sql() {
  static const std::string sql = fmt::format(
      "SELECT {0} FROM (SELECT {0} FROM agent_run_events WHERE run_id = ? ORDER BY sequence DESC LIMIT ?) "
      "ORDER BY sequence ASC",
      storage::run_event_row_columns());
  return sql;
}

StorageResult<CanonicalEvent> append_run_events(storage::DatabaseHandle& database, const CanonicalEvent& event) {
  if (event.run_id.empty() || event.id.empty()) return std::unexpected(StorageError::invalid_input());
  return storage::with_immediate_transaction(database, [&](Connection& connection) -> StorageResult<CanonicalEvent> {
    auto sequence = next_stored_sequence(connection, event.run_id);
    if (!sequence) return std::unexpected(std::move(sequence.error()));
    auto prepared = prepare(event);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    prepared->sequence = *sequence;
    if (auto inserted = insert(connection, *prepared); !inserted) return std::unexpected(std::move(inserted.error()));
    if (auto moved = storage::agent_run_store::move_details_revision(connection, event.run_id); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
    if (auto trimmed = trim(connection, event.run_id, *sequence); !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    return stored_event(std::move(*prepared));
  });
}

// A chunk's storable events prepared, and the errors of the others, each
// with its place in the chunk.
struct RunEventWriter::Numbered {
  std::vector<PreparedEvent> prepared;
  std::vector<std::size_t> storable;  // positions in the chunk, one per prepared event
  std::vector<std::pair<std::size_t, StorageError>> refused;
};

RunEventWriter::Numbered RunEventWriter::prepare_chunk(std::span<const CanonicalEvent> chunk) const {
  Numbered numbered;
  numbered.prepared.reserve(chunk.size());
  numbered.storable.reserve(chunk.size());
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    const CanonicalEvent& event = chunk[at];
    if (event.run_id.empty() || event.id.empty()) {
      numbered.refused.emplace_back(at, StorageError::invalid_input());
      continue;
    }
    auto ready = prepare(event);
    if (!ready) {
      numbered.refused.emplace_back(at, std::move(ready.error()));
      continue;
    }
    numbered.storable.push_back(at);
    numbered.prepared.push_back(std::move(*ready));
  }
  return numbered;
}

// A run's numbers in a chunk: its first sequence there and the one after
// its last.
struct RunEventWriter::Span {
  std::int64_t first = 0;
  std::int64_t next = 0;
  // Its events up to this one are trimmed at the end of the chunk.
  std::int64_t last_trimmed() const { return next - 1 - run_events_kept; }
  std::int64_t left_out() const { return std::max<std::int64_t>(0, last_trimmed() - first + 1); }
};

StorageResult<std::unordered_map<std::string, RunEventWriter::Span>> RunEventWriter::number(Connection& connection,
                                                                                            Numbered& chunk) const {
  std::unordered_map<std::string, Span> spans;
  for (PreparedEvent& event : chunk.prepared) {
    const std::string& run_id = event.source->run_id;
    auto found = spans.find(run_id);
    if (found == spans.end()) {
      std::int64_t first = 0;
      if (auto known = next_sequence_.find(run_id); known != next_sequence_.end()) {
        first = known->second;
      } else {
        auto read = next_stored_sequence(connection, run_id);
        if (!read) return std::unexpected(std::move(read.error()));
        first = *read;
      }
      found = spans.emplace(run_id, Span{first, first}).first;
    }
    event.sequence = found->second.next++;
  }
  return spans;
}

// The events that the trim would take again are not inserted; the chunk
// still fails wherever one of their inserts would have failed: on a
// sequence or an id stored already, or an id twice in the chunk.
StorageResult<void> RunEventWriter::check_left_out(Connection& connection, const Numbered& chunk,
                                                   const std::unordered_map<std::string, Span>& spans) const {
  bool any = false;
  for (const auto& [run_id, span] : spans) {
    if (span.left_out() == 0) continue;
    any = true;
    auto taken = is_stored(connection,
                           "SELECT EXISTS (SELECT 1 FROM agent_run_events WHERE run_id = ? AND sequence BETWEEN ? "
                           "AND ?)",
                           run_id, span.first, span.last_trimmed());
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return std::unexpected(left_out_in_the_way());
  }
  if (!any) return {};
  std::unordered_set<std::string_view> ids;
  ids.reserve(chunk.prepared.size());
  for (const PreparedEvent& event : chunk.prepared) {
    if (!ids.insert(event.source->id).second) return std::unexpected(left_out_in_the_way());
    if (event.sequence > spans.find(event.source->run_id)->second.last_trimmed()) continue;
    auto taken = is_stored(connection, "SELECT EXISTS (SELECT 1 FROM agent_run_events WHERE id = ?)", event.source->id);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return std::unexpected(left_out_in_the_way());
  }
  return {};
}

// The chunk's runs with their next sequence after it; the writer's own count
// is left to the caller, who knows whether the transaction commits.
StorageResult<std::unordered_map<std::string, std::int64_t>> RunEventWriter::write_in(Connection& connection,
                                                                                      Numbered& chunk) const {
  auto spans = number(connection, chunk);
  if (!spans) return std::unexpected(std::move(spans.error()));
  if (auto checked = check_left_out(connection, chunk, *spans); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  for (PreparedEvent& event : chunk.prepared) {
    if (event.sequence <= spans->find(event.source->run_id)->second.last_trimmed()) continue;
    if (auto inserted = insert(connection, event); !inserted) return std::unexpected(std::move(inserted.error()));
  }
  std::unordered_map<std::string, std::int64_t> next;
  for (const auto& [run_id, span] : *spans) {
    if (auto moved = storage::agent_run_store::move_details_revision(connection, run_id); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
    if (auto trimmed = trim(connection, run_id, span.next - 1, span.left_out()); !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    next.emplace(run_id, span.next);
  }
  return next;
}

std::vector<StorageResult<CanonicalEvent>> RunEventWriter::append(std::span<const CanonicalEvent> chunk) {
  Numbered numbered = prepare_chunk(chunk);
  std::vector<StorageResult<CanonicalEvent>> results(chunk.size(), std::unexpected(StorageError::invalid_input()));
  for (auto& [at, error] : numbered.refused) results[at] = std::unexpected(std::move(error));
  if (numbered.prepared.empty()) return results;
  auto stored = storage::with_immediate_transaction(
      database_, [&](Connection& connection) { return write_in(connection, numbered); });
  if (stored) {
    for (auto& [run_id, following] : *stored) next_sequence_[run_id] = following;
    for (std::size_t i = 0; i < numbered.prepared.size(); ++i) {
      results[numbered.storable[i]] = stored_event(std::move(numbered.prepared[i]));
    }
    return results;
  }
  for (const PreparedEvent& event : numbered.prepared) next_sequence_.erase(event.source->run_id);
  for (const std::size_t at : numbered.storable) results[at] = append_run_events(database_, chunk[at]);
  return results;
}

StorageResult<void> RunEventWriter::append_in(Connection& connection, std::span<const CanonicalEvent> chunk) {
  Numbered numbered = prepare_chunk(chunk);
  if (numbered.prepared.empty()) return {};
  auto stored = write_in(connection, numbered);
  if (!stored) return std::unexpected(std::move(stored.error()));
  for (auto& [run_id, following] : *stored) next_sequence_[run_id] = following;
  return {};
}

}  // namespace brindlemoor::events
