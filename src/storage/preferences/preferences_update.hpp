#pragma once
// Replacing the settings as a whole: the request that carries the eight
// sections as sent, the checks and reading that turn it into a record, and
// the store of that record. The stored record is never merged with an
// earlier one.

#include <optional>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"
#include "storage/preferences/runtime_preferences.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

// Exactly the eight section keys, each any JSON value at this stage; an
// unknown key is refused with the reader text that lists the eight.
struct PhaseTenRuntimePreferencesRequest {
  nlohmann::json agent_budgets;
  nlohmann::json blackbox;
  nlohmann::json keep_inactive_workspaces_running;
  nlohmann::json model_providers;
  nlohmann::json notifications;
  nlohmann::json resource_manager;
  nlohmann::json terminal;
  nlohmann::json usage_limits;
  bool operator==(const PhaseTenRuntimePreferencesRequest&) const = default;
};
const support::RecordReader<PhaseTenRuntimePreferencesRequest>& record_reader(
    support::Tag<PhaseTenRuntimePreferencesRequest>);

// The sections joined into one object, checked for their exact shape and
// read with the stored record's own readers; none when any of that fails.
// Repeats are then removed from four lists, nowhere else: budgets and
// usage-limit providers keep one entry per agent or provider (in the place
// of the first, with the values of the last), windows and excluded
// workspaces keep the first of equal entries.
std::optional<RuntimePreferences> read_preferences_update(const PhaseTenRuntimePreferencesRequest& request);

struct PreferencesStoreError {
  enum class Kind { not_encoded, not_stored } kind = Kind::not_stored;
  StorageError storage;  // for not_stored
};

// The record's compact text under `runtime_preferences_v2`, then its switch
// as "true" or "false" under `keep_inactive_workspaces_running`: two
// statements, each under its own hold of the lock, so a failure of the second
// leaves the first stored.
std::expected<void, PreferencesStoreError> store_runtime_preferences(DatabaseHandle& handle,
                                                                     const RuntimePreferences& preferences);

}  // namespace brindlemoor::storage
