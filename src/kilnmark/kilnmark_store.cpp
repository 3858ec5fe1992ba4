#include "kilnmark/kilnmark_store.hpp"

#include <utility>

#include "runs/store/run_store.hpp"
#include "storage/lifecycle_rows.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::runs {
namespace {

template <class... Args>
storage::StorageResult<bool> execute_kilnmark_write(storage::DatabaseHandle& database, std::string_view sql,
                                                    const Args&... args) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = db->connection().execute(sql, args...);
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
        for (const std::string_view sql : {"DELETE FROM kilnmark_check_results WHERE run_id = ?",
                                           "DELETE FROM kilnmark_verifications WHERE run_id = ?"}) {
          if (auto deleted = c.execute(sql, run_id); !deleted) return std::unexpected(std::move(deleted.error()));
        }
        if (auto inserted =
                c.execute("INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
                          "VALUES (?, 'running', ?, ?, NULL)",
                          run_id, fingerprint, support::now_rfc3339());
            !inserted) {
          return std::unexpected(std::move(inserted.error()));
        }
        for (const auto& check : plan) {
          auto inserted = c.execute(
              "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status, started_at, "
              "finished_at, exit_code, duration_ms, output) VALUES (?, ?, ?, ?, ?, 'not-run', NULL, NULL, NULL, NULL, "
              "'')",
              run_id, check.check_id, check.label, check.command, check.required ? 1 : 0);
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
    if (auto marked =
            c.execute("UPDATE kilnmark_verifications SET status = 'stale', finished_at = COALESCE(finished_at, ?) "
                      "WHERE run_id = ?",
                      support::now_rfc3339(), run_id);
        !marked) {
      return std::unexpected(std::move(marked.error()));
    }
    auto checks = c.execute(
        "UPDATE kilnmark_check_results SET status = 'stale' WHERE run_id = ? AND status IN ('passed', 'failed', "
        "'cancelled')",
        run_id);
    if (!checks) return std::unexpected(std::move(checks.error()));
    return {};
  });
}

storage::StorageResult<bool> mark_kilnmark_check_running(storage::DatabaseHandle& database, std::string_view run_id,
                                                         std::string_view check_id) {
  return execute_kilnmark_write(
      database,
      "UPDATE kilnmark_check_results SET status = 'running', started_at = ?, finished_at = NULL, "
      "exit_code = NULL, duration_ms = NULL, output = '' WHERE run_id = ? AND check_id = ?",
      support::now_rfc3339(), run_id, check_id);
}

storage::StorageResult<bool> record_kilnmark_check_result(storage::DatabaseHandle& database, std::string_view run_id,
                                                          std::string_view check_id, KilnmarkCheckStatus status,
                                                          std::int64_t duration_ms,
                                                          std::optional<std::int64_t> exit_code,
                                                          std::string_view output) {
  return execute_kilnmark_write(database,
                                "UPDATE kilnmark_check_results SET status = ?, finished_at = ?, exit_code = ?, "
                                "duration_ms = ?, output = ? WHERE run_id = ? AND check_id = ?",
                                kilnmark_check_status_name(status), support::now_rfc3339(), exit_code, duration_ms,
                                output, run_id, check_id);
}

storage::StorageResult<bool> update_kilnmark_verification_status(storage::DatabaseHandle& database,
                                                                 std::string_view run_id, KilnmarkCheckStatus status) {
  return execute_kilnmark_write(database,
                                "UPDATE kilnmark_verifications SET status = ?, finished_at = ? WHERE run_id = ?",
                                kilnmark_check_status_name(status), support::now_rfc3339(), run_id);
}

}  // namespace brindlemoor::runs
