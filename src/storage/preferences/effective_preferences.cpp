#include "storage/preferences/effective_preferences.hpp"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/runtime_preferences.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::storage {

void merge_preference_values(nlohmann::json& target, const nlohmann::json& stored) {
  if (!target.is_object() || !stored.is_object()) return;
  for (const auto& [key, value] : stored.items()) {
    auto slot = target.find(key);
    if (slot == target.end()) continue;
    if (slot->is_object() && value.is_object()) {
      merge_preference_values(*slot, value);
    } else {
      *slot = value;
    }
  }
}

nlohmann::json normalize_runtime_preferences(const std::optional<nlohmann::json>& stored) {
  nlohmann::json merged = default_runtime_preferences();
  if (stored) merge_preference_values(merged, *stored);
  // One unreadable section discards the whole stored record, readable sections included.
  auto record = deserialize_runtime_preferences(merged);
  if (!record) return default_runtime_preferences();
  return write_preferences<nlohmann::json>(*record);
}

namespace {

nlohmann::json normalize_stored_text(std::optional<std::string_view> stored_text) {
  std::optional<nlohmann::json> stored;
  if (stored_text) {
    auto document = support::parse_json_document(*stored_text, support::DuplicateKeys::keep_last);
    if (document) stored = std::move(document->value);
  }
  return normalize_runtime_preferences(stored);
}

// The last stored text and what it gave. Every snapshot reads the
// preferences, and they change far more rarely: an equal text gives an equal
// value, so it is made once per text.
struct KeptPreferences {
  std::mutex mutex;
  std::optional<std::optional<std::string>> stored_text;
  nlohmann::json effective;
};

}  // namespace

nlohmann::json effective_runtime_preferences(std::optional<std::string_view> stored_text) {
  static KeptPreferences kept;
  std::lock_guard lock(kept.mutex);
  const bool same = kept.stored_text && kept.stored_text->has_value() == stored_text.has_value() &&
                    (!stored_text || **kept.stored_text == *stored_text);
  if (!same) {
    kept.effective = normalize_stored_text(stored_text);
    kept.stored_text = stored_text ? std::optional<std::string>(std::string(*stored_text)) : std::nullopt;
  }
  return kept.effective;
}

}  // namespace brindlemoor::storage
