#pragma once
// The stored routines, their runs, and the background runner switch.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/capability_records.hpp"
#include "storage/database.hpp"

namespace brindlemoor::capabilities {

inline constexpr int routine_runs_listed = 100;

// Every routine, ordered by name without regard to case, with the skills and
// plug-ins of its enabled bindings.
storage::StorageResult<std::vector<Routine>> list_routines(storage::DatabaseHandle& database);

// Fills each routine's skill and plug-in ids from `bindings` (oldest first):
// those of kind "routine" naming the routine that are enabled.
void attach_routine_capabilities(std::span<Routine> routines, std::span<const CapabilityBinding> bindings);

// The newest runs, newest first: of one routine, or of all of them together.
storage::StorageResult<std::vector<RoutineRun>> list_routine_runs(storage::DatabaseHandle& database,
                                                                  std::optional<std::string_view> routine_id);

// On only when the stored value is exactly "true"; a missing key, another
// text and a failed read are all off.
bool read_background_runner_flag(storage::DatabaseHandle& database);

}  // namespace brindlemoor::capabilities
