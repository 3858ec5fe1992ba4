#include "events/run_event_store.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent_output/secret_masking.hpp"
#include "events/canonical_event.hpp"
#include "storage/query_value.hpp"
#include "support/utf8.hpp"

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

// The event as it is stored, numbered `sequence`, with its payload as text.
struct PreparedEvent {
  CanonicalEvent stored;
  std::string payload_text;
};

// Built field by field, so that the payload and the texts, which are
// masked and bounded, are copied once and not once more as they stand.
StorageResult<PreparedEvent> prepare(const CanonicalEvent& event) {
  PreparedEvent prepared;
  CanonicalEvent& stored = prepared.stored;
  stored.kind = event.kind;
  stored.turn_id = event.turn_id;
  stored.item_id = event.item_id;
  stored.role = event.role;
  stored.title = masked_and_cut(event.title, event_title_char_limit);
  stored.text = masked_and_cut(event.text, event_text_char_limit);
  stored.status = event.status;
  // A payload within the bound is masked as it stands, without a copy to cut it first.
  const bool within_bound = event.payload.is_object() && event.payload.size() <= stored_payload_entries;
  stored.payload =
      agent_output::mask_secrets_in_strings(within_bound ? event.payload : first_payload_entries(event.payload));
  stored.id = event.id;
  stored.run_id = event.run_id;
  stored.sequence = event.sequence;
  stored.occurred_at = event.occurred_at;
  stored.payload_text = event.payload_text;
  auto payload_text = compact_text(stored.payload);
  if (!payload_text) return std::unexpected(std::move(payload_text.error()));
  prepared.payload_text = std::move(*payload_text);
  return prepared;
}

StorageResult<std::int64_t> next_stored_sequence(Connection& connection, const std::string& run_id) {
  return storage::query_int64(connection,
                              "SELECT COALESCE(MAX(sequence), 0) + 1 FROM agent_run_events WHERE run_id = ?", run_id);
}

StorageResult<void> insert(Connection& connection, const PreparedEvent& prepared) {
  const CanonicalEvent& stored = prepared.stored;
  auto inserted = connection.execute(
      "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, "
      "text, status, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      stored.id, stored.run_id, stored.sequence, stored.occurred_at, canonical_event_kind_name(stored.kind),
      stored.item_id, stored.turn_id, stored.role, stored.title, stored.text, stored.status, prepared.payload_text);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

// Keeps the run's last events up to `last_sequence`.
StorageResult<void> trim(Connection& connection, const std::string& run_id, std::int64_t last_sequence) {
  auto trimmed = connection.execute("DELETE FROM agent_run_events WHERE run_id = ? AND sequence <= ?", run_id,
                                    last_sequence - run_events_kept);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  return {};
}

}  // namespace

StorageResult<CanonicalEvent> append_run_events(storage::DatabaseHandle& database, const CanonicalEvent& event) {
  if (event.run_id.empty() || event.id.empty()) return std::unexpected(StorageError::invalid_input());
  return storage::with_immediate_transaction(database, [&](Connection& connection) -> StorageResult<CanonicalEvent> {
    auto sequence = next_stored_sequence(connection, event.run_id);
    if (!sequence) return std::unexpected(std::move(sequence.error()));
    auto prepared = prepare(event);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    prepared->stored.sequence = *sequence;
    if (auto inserted = insert(connection, *prepared); !inserted) return std::unexpected(std::move(inserted.error()));
    if (auto trimmed = trim(connection, event.run_id, *sequence); !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    return std::move(prepared->stored);
  });
}

// A chunk's results in order, the storable events among them prepared.
struct RunEventWriter::Numbered {
  std::vector<StorageResult<CanonicalEvent>> results;
  std::vector<std::size_t> storable;  // positions in `results`, one per prepared event
  std::vector<PreparedEvent> prepared;
};

RunEventWriter::Numbered RunEventWriter::prepare_chunk(std::span<const CanonicalEvent> chunk) const {
  Numbered numbered;
  numbered.results.reserve(chunk.size());
  numbered.prepared.reserve(chunk.size());
  for (const CanonicalEvent& event : chunk) {
    if (event.run_id.empty() || event.id.empty()) {
      numbered.results.emplace_back(std::unexpected(StorageError::invalid_input()));
      continue;
    }
    auto ready = prepare(event);
    if (!ready) {
      numbered.results.emplace_back(std::unexpected(std::move(ready.error())));
      continue;
    }
    numbered.storable.push_back(numbered.results.size());
    numbered.results.emplace_back(std::unexpected(StorageError::invalid_input()));  // set once stored
    numbered.prepared.push_back(std::move(*ready));
  }
  return numbered;
}

// The chunk's runs with their next sequence after it; the writer's own count
// is left to the caller, who knows whether the transaction commits.
StorageResult<std::unordered_map<std::string, std::int64_t>> RunEventWriter::write_in(Connection& connection,
                                                                                      Numbered& chunk) const {
  std::unordered_map<std::string, std::int64_t> next;
  for (PreparedEvent& event : chunk.prepared) {
    auto found = next.find(event.stored.run_id);
    if (found == next.end()) {
      auto known = next_sequence_.find(event.stored.run_id);
      if (known != next_sequence_.end()) {
        found = next.emplace(known->first, known->second).first;
      } else {
        auto read = next_stored_sequence(connection, event.stored.run_id);
        if (!read) return std::unexpected(std::move(read.error()));
        found = next.emplace(event.stored.run_id, *read).first;
      }
    }
    event.stored.sequence = found->second++;
    if (auto inserted = insert(connection, event); !inserted) return std::unexpected(std::move(inserted.error()));
  }
  for (const auto& [run_id, following] : next) {
    if (auto trimmed = trim(connection, run_id, following - 1); !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
  }
  return next;
}

std::vector<StorageResult<CanonicalEvent>> RunEventWriter::append(std::span<const CanonicalEvent> chunk) {
  Numbered numbered = prepare_chunk(chunk);
  if (numbered.prepared.empty()) return std::move(numbered.results);
  auto stored = storage::with_immediate_transaction(
      database_, [&](Connection& connection) { return write_in(connection, numbered); });
  if (stored) {
    for (auto& [run_id, following] : *stored) next_sequence_[run_id] = following;
    for (std::size_t i = 0; i < numbered.prepared.size(); ++i) {
      numbered.results[numbered.storable[i]] = std::move(numbered.prepared[i].stored);
    }
    return std::move(numbered.results);
  }
  for (const PreparedEvent& event : numbered.prepared) next_sequence_.erase(event.stored.run_id);
  for (const std::size_t at : numbered.storable) numbered.results[at] = append_run_events(database_, chunk[at]);
  return std::move(numbered.results);
}

StorageResult<std::vector<StorageResult<CanonicalEvent>>> RunEventWriter::append_in(
    Connection& connection, std::span<const CanonicalEvent> chunk) {
  Numbered numbered = prepare_chunk(chunk);
  if (numbered.prepared.empty()) return std::move(numbered.results);
  auto stored = write_in(connection, numbered);
  if (!stored) return std::unexpected(std::move(stored.error()));
  for (auto& [run_id, following] : *stored) next_sequence_[run_id] = following;
  for (std::size_t i = 0; i < numbered.prepared.size(); ++i) {
    numbered.results[numbered.storable[i]] = std::move(numbered.prepared[i].stored);
  }
  return std::move(numbered.results);
}

}  // namespace brindlemoor::events
