#pragma once
// The default settings: the base under every stored record, and the whole of
// the effective preferences when nothing usable is stored. They hold every key
// of every object section, which is what lets a stored record leave any out.

#include <nlohmann/json_fwd.hpp>

#include "storage/preferences/runtime_preferences.hpp"

namespace brindlemoor::storage {

RuntimePreferences default_runtime_preferences_record();

// The defaults as a JSON value (keys sorted): a copy of one built once.
nlohmann::json default_runtime_preferences();

}  // namespace brindlemoor::storage
