#include "storage/tables/kilnmark_store.hpp"

#include <fmt/format.h>

namespace brindlemoor::storage::kilnmark_store {
namespace {

// Each SELECT list is the one its row decoder reads.
const std::string& verification_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM kilnmark_verifications WHERE run_id = ?", kilnmark_verification_row_columns());
  return sql;
}

const std::string& checks_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM kilnmark_check_results WHERE run_id = ? ORDER BY rowid ASC", kilnmark_check_row_columns());
  return sql;
}

}  // namespace

StorageResult<std::optional<runs::KilnmarkVerification>> find_verification(Connection& connection,
                                                                           std::string_view run_id,
                                                                           DecodeFailure failure) {
  return select_one(
      connection, verification_sql(),
      [failure](const Statement& row) { return decode_kilnmark_verification_row(row, failure); }, run_id);
}

StorageResult<std::vector<KilnmarkCheckRow>> checks_of(Connection& connection, std::string_view run_id,
                                                       DecodeFailure failure) {
  auto rows = connection.prepare(checks_sql());
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(run_id); !bound) return std::unexpected(std::move(bound.error()));
  return collect_rows(*rows, [failure](const Statement& row) { return decode_kilnmark_check_row(row, failure); });
}

const std::string& verifications_of_runs_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM kilnmark_verifications WHERE run_id IN (SELECT value FROM json_each(?))",
                  kilnmark_verification_row_columns());
  return sql;
}

const std::string& checks_of_runs_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM kilnmark_check_results WHERE run_id IN (SELECT value FROM json_each(?)) ORDER BY rowid ASC",
      kilnmark_check_row_columns());
  return sql;
}

StorageResult<std::int64_t> insert_running_verification(Connection& connection, std::string_view run_id,
                                                        std::string_view fingerprint, std::string_view now) {
  return connection.execute(
      "INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
      "VALUES (?, 'running', ?, ?, NULL)",
      run_id, fingerprint, now);
}

StorageResult<std::int64_t> insert_planned_check(Connection& connection, std::string_view run_id,
                                                 std::string_view check_id, std::string_view label,
                                                 std::string_view command, bool required) {
  return connection.execute(
      "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status, started_at, "
      "finished_at, exit_code, duration_ms, output) VALUES (?, ?, ?, ?, ?, 'not-run', NULL, NULL, NULL, NULL, "
      "'')",
      run_id, check_id, label, command, required ? 1 : 0);
}

StorageResult<std::int64_t> remove_verification(Connection& connection, std::string_view run_id) {
  return connection.execute("DELETE FROM kilnmark_verifications WHERE run_id = ?", run_id);
}

StorageResult<std::int64_t> remove_checks(Connection& connection, std::string_view run_id) {
  return connection.execute("DELETE FROM kilnmark_check_results WHERE run_id = ?", run_id);
}

StorageResult<std::int64_t> mark_verification_stale(Connection& connection, std::string_view run_id,
                                                    std::string_view now) {
  return connection.execute(
      "UPDATE kilnmark_verifications SET status = 'stale', finished_at = COALESCE(finished_at, ?) "
      "WHERE run_id = ?",
      now, run_id);
}

StorageResult<std::int64_t> mark_finished_checks_stale(Connection& connection, std::string_view run_id) {
  return connection.execute(
      "UPDATE kilnmark_check_results SET status = 'stale' WHERE run_id = ? AND status IN ('passed', 'failed', "
      "'cancelled')",
      run_id);
}

StorageResult<std::int64_t> write_verification_status(Connection& connection, std::string_view run_id,
                                                      std::string_view status_word, std::string_view now) {
  return connection.execute("UPDATE kilnmark_verifications SET status = ?, finished_at = ? WHERE run_id = ?",
                            status_word, now, run_id);
}

StorageResult<std::int64_t> mark_check_running(Connection& connection, std::string_view run_id,
                                               std::string_view check_id, std::string_view now) {
  return connection.execute(
      "UPDATE kilnmark_check_results SET status = 'running', started_at = ?, finished_at = NULL, "
      "exit_code = NULL, duration_ms = NULL, output = '' WHERE run_id = ? AND check_id = ?",
      now, run_id, check_id);
}

StorageResult<std::int64_t> write_check_result(Connection& connection, std::string_view run_id,
                                               std::string_view check_id, std::string_view status_word,
                                               std::string_view now, std::optional<std::int64_t> exit_code,
                                               std::int64_t duration_ms, std::string_view output) {
  return connection.execute(
      "UPDATE kilnmark_check_results SET status = ?, finished_at = ?, exit_code = ?, "
      "duration_ms = ?, output = ? WHERE run_id = ? AND check_id = ?",
      status_word, now, exit_code, duration_ms, output, run_id, check_id);
}

StorageResult<std::int64_t> cancel_running_verifications(Connection& connection, std::string_view now) {
  return connection.execute(
      "UPDATE kilnmark_verifications SET status = 'cancelled', finished_at = COALESCE(finished_at, ?) WHERE status = "
      "'running'",
      now);
}

StorageResult<std::int64_t> cancel_running_checks(Connection& connection, std::string_view now) {
  return connection.execute(
      "UPDATE kilnmark_check_results SET status = 'cancelled', finished_at = COALESCE(finished_at, ?) WHERE status = "
      "'running'",
      now);
}

}  // namespace brindlemoor::storage::kilnmark_store
