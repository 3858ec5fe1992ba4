#pragma once
// A run's Kilnmark verification in its two tables: the reset that starts a
// new one, and the stale marking once the worktree has moved on from the
// state its checks ran on. Loading it is the run store's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::runs {

// One check of a plan as the reset stores it, before it runs.
struct KilnmarkPlannedCheck {
  std::string check_id;
  std::string label;
  std::string command;  // the check's display text
  bool required = false;
};

std::string_view kilnmark_check_status_name(KilnmarkCheckStatus status);

// Replaces the run's verification and all its check rows, in one immediate
// transaction, by a "running" one with `fingerprint` and every check of
// `plan` "not-run" in plan order; a failure leaves the earlier one as it was.
// Gives the fresh verification as read back under the same lock.
storage::StorageResult<KilnmarkVerification> reset_kilnmark_verification(storage::DatabaseHandle& database,
                                                                         std::string_view run_id,
                                                                         std::string_view fingerprint,
                                                                         std::span<const KilnmarkPlannedCheck> plan);

// The verification "stale", its finish time set unless it had one, and its
// passed, failed and cancelled checks "stale", in one immediate transaction.
storage::StorageResult<void> store_kilnmark_verification_stale(storage::DatabaseHandle& database,
                                                               std::string_view run_id);

// The per-row writes of a verification run, each one statement under the
// lock; each tells whether a row changed.

// The check "running" from now, its earlier outcome cleared.
storage::StorageResult<bool> mark_kilnmark_check_running(storage::DatabaseHandle& database, std::string_view run_id,
                                                         std::string_view check_id);

// The check's outcome, finished now.
storage::StorageResult<bool> record_kilnmark_check_result(storage::DatabaseHandle& database, std::string_view run_id,
                                                          std::string_view check_id, KilnmarkCheckStatus status,
                                                          std::int64_t duration_ms,
                                                          std::optional<std::int64_t> exit_code,
                                                          std::string_view output);

// The verification's status, finished now.
storage::StorageResult<bool> update_kilnmark_verification_status(storage::DatabaseHandle& database,
                                                                 std::string_view run_id, KilnmarkCheckStatus status);

}  // namespace brindlemoor::runs
