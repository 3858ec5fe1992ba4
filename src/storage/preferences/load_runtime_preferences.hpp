#pragma once
// The effective preferences as every reader obtains them: the stored text of
// `runtime_preferences_v2` over the defaults. Only a failure to read the row is
// reported; what to do with it is the caller's choice.

#include <nlohmann/json_fwd.hpp>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

StorageResult<nlohmann::json> load_runtime_preferences(DatabaseHandle& handle);
// The same under the caller's lock.
StorageResult<nlohmann::json> load_runtime_preferences(Connection& connection);

}  // namespace brindlemoor::storage
