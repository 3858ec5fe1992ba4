#include "kilnmark/stored_verifications.hpp"

#include <utility>

#include "runs/store/stored_runs.hpp"
#include "storage/tables/kilnmark_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::runs {
namespace {

namespace rows = storage::kilnmark_store;

template <class Write, class... Args>
storage::StorageResult<bool> execute_kilnmark_write(storage::DatabaseHandle& database, Write write,
                                                    const Args&... args) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = write(db->connection(), args...);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace

std::string_view kilnmark_check_status_name(KilnmarkCheckStatus status) {
  return storage::kilnmark_status_words[static_cast<std::size_t>(status)];
}

storage::StorageResult<KilnmarkVerification> reset_kilnmark_verification(storage::DatabaseHandle& database,
                                                                         std::string_view run_id,
                                                                         std::string_view fingerprint,
                                                                         std::span<const KilnmarkPlannedCheck> plan) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto replaced =
      storage::immediate_transaction(connection, [&](storage::Connection& c) -> storage::StorageResult<void> {
        for (auto remove : {rows::remove_checks, rows::remove_verification}) {
          if (auto deleted = remove(c, run_id); !deleted) return std::unexpected(std::move(deleted.error()));
        }
        if (auto inserted = rows::insert_running_verification(c, run_id, fingerprint, support::now_rfc3339());
            !inserted) {
          return std::unexpected(std::move(inserted.error()));
        }
        for (const auto& check : plan) {
          auto inserted =
              rows::insert_planned_check(c, run_id, check.check_id, check.label, check.command, check.required);
          if (!inserted) return std::unexpected(std::move(inserted.error()));
        }
        return {};
      });
  if (!replaced) return std::unexpected(std::move(replaced.error()));
  auto verification = load_kilnmark_verification(connection, run_id);
  if (!verification) return std::unexpected(std::move(verification.error()));
  if (!*verification) return std::unexpected(storage::StorageError::invalid_input());
  return std::move(**verification);
}

storage::StorageResult<void> store_kilnmark_verification_stale(storage::DatabaseHandle& database,
                                                               std::string_view run_id) {
  return storage::with_immediate_transaction(database, [&](storage::Connection& c) -> storage::StorageResult<void> {
    if (auto marked = rows::mark_verification_stale(c, run_id, support::now_rfc3339()); !marked) {
      return std::unexpected(std::move(marked.error()));
    }
    auto checks = rows::mark_finished_checks_stale(c, run_id);
    if (!checks) return std::unexpected(std::move(checks.error()));
    return {};
  });
}

storage::StorageResult<bool> mark_kilnmark_check_running(storage::DatabaseHandle& database, std::string_view run_id,
                                                         std::string_view check_id) {
  return execute_kilnmark_write(database, rows::mark_check_running, run_id, check_id, support::now_rfc3339());
}

storage::StorageResult<bool> record_kilnmark_check_result(storage::DatabaseHandle& database, std::string_view run_id,
                                                          std::string_view check_id, KilnmarkCheckStatus status,
                                                          std::int64_t duration_ms,
                                                          std::optional<std::int64_t> exit_code,
                                                          std::string_view output) {
  return execute_kilnmark_write(database, rows::write_check_result, run_id, check_id,
                                kilnmark_check_status_name(status), support::now_rfc3339(), exit_code, duration_ms,
                                output);
}

storage::StorageResult<bool> update_kilnmark_verification_status(storage::DatabaseHandle& database,
                                                                 std::string_view run_id, KilnmarkCheckStatus status) {
  return execute_kilnmark_write(database, rows::write_verification_status, run_id,
                                kilnmark_check_status_name(status), support::now_rfc3339());
}

}  // namespace brindlemoor::runs
