#pragma once
// Every statement on the two Kilnmark tables: a run's verification and its
// checks. The callers hold the database lock or the transaction a statement
// belongs in, so a verification is replaced with its checks as one. A write
// gives how many rows it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_reader.hpp"
#include "storage/tables/lifecycle_rows.hpp"

namespace brindlemoor::storage::kilnmark_store {

// The run's verification, without checks.
StorageResult<std::optional<runs::KilnmarkVerification>> find_verification(Connection& connection,
                                                                           std::string_view run_id,
                                                                           DecodeFailure failure);
// The run's checks in the order they were stored.
StorageResult<std::vector<KilnmarkCheckRow>> checks_of(Connection& connection, std::string_view run_id,
                                                       DecodeFailure failure);

// The reads of the verifications and checks of the runs in a bound JSON
// array of ids, the checks in the order they were stored; each row as its
// row table selects it.
const std::string& verifications_of_runs_sql();
const std::string& checks_of_runs_sql();
template <class OnRow>
StorageResult<void> for_each_verification_of_runs(Connection& connection, std::string_view run_ids_json,
                                                  OnRow&& on_row) {
  return for_each_row(connection, verifications_of_runs_sql(), run_ids_json, std::forward<OnRow>(on_row));
}
template <class OnRow>
StorageResult<void> for_each_check_of_runs(Connection& connection, std::string_view run_ids_json, OnRow&& on_row) {
  return for_each_row(connection, checks_of_runs_sql(), run_ids_json, std::forward<OnRow>(on_row));
}

// A new verification running since `now`, and its planned checks not run yet.
StorageResult<std::int64_t> insert_running_verification(Connection& connection, std::string_view run_id,
                                                        std::string_view fingerprint, std::string_view now);
StorageResult<std::int64_t> insert_planned_check(Connection& connection, std::string_view run_id,
                                                 std::string_view check_id, std::string_view label,
                                                 std::string_view command, bool required);

StorageResult<std::int64_t> remove_verification(Connection& connection, std::string_view run_id);
StorageResult<std::int64_t> remove_checks(Connection& connection, std::string_view run_id);

// The verification stale (finished at `now` unless it had finished), and its
// finished checks with it.
StorageResult<std::int64_t> mark_verification_stale(Connection& connection, std::string_view run_id,
                                                    std::string_view now);
StorageResult<std::int64_t> mark_finished_checks_stale(Connection& connection, std::string_view run_id);

StorageResult<std::int64_t> write_verification_status(Connection& connection, std::string_view run_id,
                                                      std::string_view status_word, std::string_view now);
// A check started again at `now`, its last result forgotten.
StorageResult<std::int64_t> mark_check_running(Connection& connection, std::string_view run_id,
                                               std::string_view check_id, std::string_view now);
StorageResult<std::int64_t> write_check_result(Connection& connection, std::string_view run_id,
                                               std::string_view check_id, std::string_view status_word,
                                               std::string_view now, std::optional<std::int64_t> exit_code,
                                               std::int64_t duration_ms, std::string_view output);

// A start's recovery: what was running when the program stopped is cancelled.
StorageResult<std::int64_t> cancel_running_verifications(Connection& connection, std::string_view now);
StorageResult<std::int64_t> cancel_running_checks(Connection& connection, std::string_view now);

}  // namespace brindlemoor::storage::kilnmark_store
