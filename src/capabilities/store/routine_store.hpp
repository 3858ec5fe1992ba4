#pragma once
// The stored routines, their runs, and the background runner switch.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/store/capability_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

inline constexpr int routine_runs_listed = 100;

// The statuses of a run whose task or thread is still being started or worked on.
bool is_routine_run_in_flight(std::string_view status);

// Every routine, ordered by name without regard to case, with the skills and
// plug-ins of its enabled bindings.
storage::StorageResult<std::vector<Routine>> list_routines(storage::DatabaseHandle& database);

// Fills each routine's skill and plug-in ids from `bindings` (oldest first):
// those of kind "routine" naming the routine that are enabled.
void attach_routine_capabilities(std::span<Routine> routines, std::span<const CapabilityBinding> bindings);

// The newest runs, newest first: of one routine, or of all of them together.
storage::StorageResult<std::vector<RoutineRun>> list_routine_runs(storage::DatabaseHandle& database,
                                                                  std::optional<std::string_view> routine_id);

// The routine whose id equals `id` byte for byte, taken out of the list.
std::optional<Routine> find_routine_by_id(std::vector<Routine> routines, std::string_view id);

// What the selected enabled skills add to a routine's launch: each one's
// slug and body and 90 bytes, counted once however often it is selected.
std::uint64_t sum_selected_skill_sizes(std::vector<Skill> skills, std::span<const std::string> selected_ids);

// Writes the routine (every column but the first `created_at`), marks its
// capability choice explicit and replaces its bindings with one per skill id
// and per plug-in id, in one transaction.
storage::StorageResult<void> store_routine(storage::DatabaseHandle& database, const Routine& routine);

// Deletes the routine with its bindings and selection, and so its runs; an
// unknown id changes nothing.
storage::StorageResult<void> delete_routine(storage::DatabaseHandle& database, std::string_view id);

// The routines of a thread folder being removed keep no folder, in the
// caller's transaction.
storage::StorageResult<void> forget_thread_folder(storage::Connection& connection, std::string_view folder_id);

// Every run in flight, of all routines, newest first, however old.
storage::StorageResult<std::vector<RoutineRun>> list_in_flight_routine_runs(storage::DatabaseHandle& database);

// Inserts the run unless the routine already has one in flight: whether it was inserted.
storage::StorageResult<bool> insert_routine_run(storage::DatabaseHandle& database, const RoutineRun& run);

// Sets the run's status with its task (or thread) id and error, both
// overwritten; a "failed" or "cancelled" run is finished now.
storage::StorageResult<void> update_routine_run_task(storage::DatabaseHandle& database, std::string_view run_id,
                                                     std::string_view status, const std::optional<std::string>& task_id,
                                                     const std::optional<std::string>& error);
storage::StorageResult<void> update_routine_run_thread(storage::DatabaseHandle& database, std::string_view run_id,
                                                       std::string_view status,
                                                       const std::optional<std::string>& thread_id,
                                                       const std::optional<std::string>& error);

// Ends the run with its outcome, finished now.
storage::StorageResult<void> finish_routine_run(storage::DatabaseHandle& database, std::string_view run_id,
                                                std::string_view status, const std::optional<std::string>& error);

// Deletes every finished run that has at least `kept` newer runs of its
// routine: each routine keeps its newest `kept` runs and those in flight.
storage::StorageResult<void> prune_routine_runs(storage::DatabaseHandle& database, std::int64_t kept);

// On only when the stored value is exactly "true"; a missing key, another
// text and a failed read are all off.
bool read_background_runner_flag(storage::DatabaseHandle& database);

}  // namespace brindlemoor::capabilities
