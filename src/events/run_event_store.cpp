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
void mask_and_cut(std::optional<std::string>& text, std::size_t limit) {
  if (text) *text = std::string(support::cut_at_char_count(agent_output::mask_secrets_in_string(*text), limit));
}

StorageResult<std::string> compact_text(const json& payload) {
  try {
    return payload.dump();
  } catch (const json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
}

}  // namespace

StorageResult<CanonicalEvent> append_run_events(storage::DatabaseHandle& database, const CanonicalEvent& event) {
  if (event.run_id.empty() || event.id.empty()) return std::unexpected(StorageError::invalid_input());
  return storage::with_immediate_transaction(database, [&](Connection& connection) -> StorageResult<CanonicalEvent> {
    auto sequence = storage::query_int64(
        connection, "SELECT COALESCE(MAX(sequence), 0) + 1 FROM agent_run_events WHERE run_id = ?", event.run_id);
    if (!sequence) return std::unexpected(std::move(sequence.error()));

    CanonicalEvent stored = event;
    stored.sequence = *sequence;
    stored.payload = agent_output::mask_secrets_in_strings(first_payload_entries(event.payload));
    mask_and_cut(stored.text, event_text_char_limit);
    mask_and_cut(stored.title, event_title_char_limit);
    auto payload_text = compact_text(stored.payload);
    if (!payload_text) return std::unexpected(std::move(payload_text.error()));

    if (auto inserted = connection.execute(
            "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, "
            "text, status, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            stored.id, stored.run_id, stored.sequence, stored.occurred_at, canonical_event_kind_name(stored.kind),
            stored.item_id, stored.turn_id, stored.role, stored.title, stored.text, stored.status, *payload_text);
        !inserted) {
      return std::unexpected(std::move(inserted.error()));
    }
    if (auto trimmed =
            connection.execute("DELETE FROM agent_run_events WHERE run_id = ? AND sequence <= "
                               "(SELECT COALESCE(MAX(sequence), 0) - ? FROM agent_run_events WHERE run_id = ?)",
                               stored.run_id, run_events_kept, stored.run_id);
        !trimmed) {
      return std::unexpected(std::move(trimmed.error()));
    }
    return stored;
  });
}

}  // namespace brindlemoor::events
