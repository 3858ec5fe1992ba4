#include "storage/tables/lifecycle_batch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "storage/engine/row_fingerprint.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/kilnmark_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "storage/tables/task_store.hpp"
#include "storage/tables/team_definition.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::storage {
namespace {

// Every statement text is constant: the id lists travel as one bound JSON
// array that json_each expands, and a run's id is bound to the statements
// run for each run, so each text is prepared once and then reused from the
// connection's statement cache.

// Each SELECT list is the one its row decoder reads. The limit is part of
// the text: a bound LIMIT is a value that may change the plan, and SQLite
// prepared the statement again at every run.
// A run's rows from its newest down, through the (run_id, sequence) index:
// one statement per table, prepared once and run for each run in turn, each
// stepped only as far as what the run shows. No statement over all the runs
// at once, which walked them through temporary tables and handed each row
// to its run by a look-up of its id.
std::string newest_rows_sql(std::string_view columns, std::string_view table, std::size_t limit) {
  return fmt::format("SELECT {} FROM {} WHERE run_id = ? ORDER BY sequence DESC LIMIT {}", columns, table, limit);
}

// Chunks range from a line to 256 KiB, so as many as 300 may fit the budget
// or one may fill it: the newest are read until they reach it. The oldest
// read may begin before the budget, and is cut to its tail.
const std::string& output_sql() {
  static const std::string sql = newest_rows_sql(run_output_row_columns(), "run_output", run_output_chunks_limit);
  return sql;
}

// Each event's weight (text, title and payload as stored) follows the
// columns its decoder reads, so that one that does not fit is not decoded.
const std::string& events_sql() {
  static const std::string sql = newest_rows_sql(
      fmt::format("{}, coalesce(octet_length(text), 0) + coalesce(octet_length(title), 0) + "
                  "coalesce(octet_length(payload_json), 0)",
                  run_event_row_columns()),
      "agent_run_events", run_events_limit);
  return sql;
}

// Cuts the oldest chunk shown to what is left of the budget after the newer
// ones. The tail gets a buffer of its own, so that the whole chunk's is let
// go for the next run's read rather than kept with the run.
void cut_output_to_budget(std::vector<events::RunOutputChunk>& output) {
  auto left = static_cast<std::size_t>(run_output_bytes_shown);
  for (auto chunk = output.rbegin(); chunk != output.rend(); ++chunk) {
    if (chunk->text.size() < left) {
      left -= chunk->text.size();
      continue;
    }
    chunk->text = std::string(support::cut_to_last_bytes(chunk->text, left));
    output.erase(output.begin(), chunk.base() - 1);
    return;
  }
}

// Steps `rows` while `on_row` (giving StorageResult<bool>) asks for the next:
// a row past what a run shows is never stepped to, as stepping to it reads
// its columns, the text of a chunk of 256 KiB among them.
template <class OnRow>
StorageResult<void> step_while(Statement& rows, OnRow on_row) {
  for (;;) {
    auto more = rows.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    auto next = on_row(std::as_const(rows));
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return {};
  }
}

// The run's newest chunks, as many as reach the budget, in ascending sequence.
StorageResult<void> read_shown_output(Statement& rows, runs::AgentRun& run) {
  std::size_t bytes = 0;
  auto read = step_while(rows, [&](const Statement& row) -> StorageResult<bool> {
    auto decoded = decode_run_output_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    bytes += decoded->chunk.text.size();
    run.output.push_back(std::move(decoded->chunk));
    return bytes < static_cast<std::size_t>(run_output_bytes_shown);
  });
  if (!read) return read;
  std::ranges::reverse(run.output);
  cut_output_to_budget(run.output);
  return {};
}

// The run's newest events that fit whole, in ascending sequence.
StorageResult<void> read_shown_events(Statement& rows, runs::AgentRun& run, EventPayloads payloads) {
  const int weight_column = sqlite3_column_count(rows.raw()) - 1;
  std::int64_t through = 0;
  auto read = step_while(rows, [&](const Statement& row) -> StorageResult<bool> {
    auto weight = row.int64(weight_column);
    if (!weight) return std::unexpected(std::move(weight.error()));
    through += *weight;
    if (through > run_event_bytes_shown) return false;
    auto decoded = payloads == EventPayloads::stored_text ? decode_run_event_row_keeping_payload_text(row)
                                                          : decode_run_event_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    run.events.push_back(std::move(*decoded));
    return true;
  });
  if (!read) return read;
  std::ranges::reverse(run.events);
  return {};
}

// Runs `sql` for the run, its id bound, and hands the statement to `read`.
template <class Read>
StorageResult<void> read_run_rows(Connection& connection, const std::string& sql, const runs::AgentRun& run,
                                  Read read) {
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(run.id); !bound) return bound;
  return read(*rows);
}

template <class Record>
const std::string& id_of(const Record& record) {
  if constexpr (std::is_pointer_v<Record>) {
    return record->id;
  } else {
    return record.id;
  }
}

// The records' ids as a compact JSON array, in list order.
template <class Records>
StorageResult<std::string> id_list_json(const Records& records) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& record : records) ids.push_back(id_of(record));
  return encode_json_for_storage(ids);  // fails for an id that is not valid UTF-8
}

// Positions by id; the views point into `records`, which must stay in place.
template <class Record>
std::unordered_map<std::string_view, std::size_t> index_by_id(const std::vector<Record>& records) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) index.emplace(records[i].id, i);
  return index;
}

// The runs by id; the views point into the runs, which must stay in place.
class RunIndex {
 public:
  explicit RunIndex(std::span<runs::AgentRun* const> runs) {
    index_.reserve(runs.size());
    for (auto* run : runs) index_.emplace(run->id, run);
  }
  runs::AgentRun* find(std::string_view id) const {
    auto found = index_.find(id);
    return found == index_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, runs::AgentRun*> index_;
};

// Where the fingerprints of each run's rows are gathered, by run id; none
// when the reader keeps no marks.
using RowMarks = std::unordered_map<std::string_view, std::string*>;

void mark_row(const RowMarks* marks, std::string_view run_id, char kind, const Statement& row) {
  if (marks == nullptr) return;
  auto found = marks->find(run_id);
  if (found == marks->end()) return;
  // The kind keeps rows of different tables from reading as each other.
  *found->second += kind;
  append_row_fingerprint(row, *found->second);
}

// Verifications and their checks, each row's fingerprint added to `marks`.
StorageResult<void> attach_verifications(Connection& connection, const std::string& run_ids, const RunIndex& index,
                                         const RowMarks* marks) {
  auto verifications = kilnmark_store::for_each_verification_of_runs(
      connection, run_ids, [&](const Statement& row) -> StorageResult<void> {
        auto decoded = decode_kilnmark_verification_row(row);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        mark_row(marks, decoded->run_id, 'v', row);
        if (auto* run = index.find(decoded->run_id)) run->verification = std::move(*decoded);
        return {};
      });
  if (!verifications) return verifications;

  // A check stored for a run without a verification has nothing to belong to.
  return kilnmark_store::for_each_check_of_runs(connection, run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = decode_kilnmark_check_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    mark_row(marks, decoded->run_id, 'c', row);
    auto* run = index.find(decoded->run_id);
    if (run != nullptr && run->verification) run->verification->checks.push_back(std::move(decoded->check));
    return {};
  });
}

std::vector<runs::AgentRun*> pointers_to(std::vector<runs::AgentRun>& runs) {
  std::vector<runs::AgentRun*> pointers;
  pointers.reserve(runs.size());
  for (auto& run : runs) pointers.push_back(&run);
  return pointers;
}

// The recent task rows, newest first; each row's fingerprint goes to
// `marks` when it is given.
StorageResult<std::vector<runs::AgentTask>> read_recent_task_rows(Connection& connection,
                                                                  std::vector<std::string>* marks) {
  std::vector<runs::AgentTask> tasks;
  auto listed = task_store::for_each_newest(connection, [&](const Statement& row) -> StorageResult<void> {
    auto task = decode_task_row(row);
    if (!task) return std::unexpected(std::move(task.error()));
    tasks.push_back(std::move(*task));
    if (marks != nullptr) append_row_fingerprint(row, marks->emplace_back());
    return {};
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  return tasks;
}

// The runs of the listed tasks in the order they were created, without
// their details; each row's fingerprint goes to `marks` when it is given.
StorageResult<std::vector<runs::AgentRun>> read_task_runs(Connection& connection, const std::string& task_ids,
                                                          std::vector<RunMarks>* marks) {
  std::vector<runs::AgentRun> runs;
  // The run's details_revision follows the columns its decoder reads.
  const auto on_row = [&](const Statement& row) -> StorageResult<void> {
    auto run = decode_agent_run_row(row);
    if (!run) return std::unexpected(std::move(run.error()));
    if (marks != nullptr) {
      auto& mark = marks->emplace_back();
      mark.id = run->id;
      append_row_fingerprint(row, mark.rows);
      auto details = row.int64(sqlite3_column_count(row.raw()) - 1);
      if (!details) return std::unexpected(std::move(details.error()));
      mark.details = *details;
    }
    runs.push_back(std::move(*run));
    return {};
  };
  auto read = agent_run_store::for_each_of_tasks_with_details_revision(connection, task_ids, on_row);
  if (!read) return std::unexpected(std::move(read.error()));
  return runs;
}

}  // namespace

StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(DatabaseHandle& handle, EventPayloads payloads) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_recent_tasks_batch(db->connection(), payloads);
}

StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(Connection& connection, EventPayloads payloads) {
  auto tasks = read_recent_task_rows(connection, nullptr);
  if (!tasks || tasks->empty()) return tasks;

  auto task_ids = id_list_json(*tasks);
  if (!task_ids) return std::unexpected(std::move(task_ids.error()));
  auto runs = read_task_runs(connection, *task_ids, nullptr);
  if (!runs) return std::unexpected(std::move(runs.error()));
  if (runs->empty()) return tasks;

  const auto pointers = pointers_to(*runs);
  if (auto attached = attach_run_output_and_events(connection, pointers, payloads); !attached)
    return std::unexpected(std::move(attached.error()));
  auto run_ids = id_list_json(*runs);
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  if (auto attached = attach_verifications(connection, *run_ids, RunIndex(pointers), nullptr); !attached)
    return std::unexpected(std::move(attached.error()));

  const auto task_index = index_by_id(*tasks);
  for (auto& run : *runs) {
    if (auto found = task_index.find(run.task_id); found != task_index.end()) {
      (*tasks)[found->second].runs.push_back(std::move(run));
    }
  }
  return tasks;
}

StorageResult<std::vector<RecentTaskOutline>> load_recent_task_outlines(Connection& connection) {
  std::vector<std::string> task_marks;
  auto tasks = read_recent_task_rows(connection, &task_marks);
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  auto task_ids = id_list_json(*tasks);
  if (!task_ids) return std::unexpected(std::move(task_ids.error()));
  std::vector<RecentTaskOutline> outlines;
  outlines.reserve(tasks->size());
  for (std::size_t i = 0; i < tasks->size(); ++i)
    outlines.push_back(RecentTaskOutline{std::move((*tasks)[i]), RecentTaskMarks{std::move(task_marks[i]), {}}});
  if (outlines.empty()) return outlines;

  std::vector<RunMarks> run_marks;
  auto runs = read_task_runs(connection, *task_ids, &run_marks);
  if (!runs) return std::unexpected(std::move(runs.error()));
  if (runs->empty()) return outlines;

  auto run_ids = id_list_json(*runs);
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  const auto pointers = pointers_to(*runs);
  const RunIndex index(pointers);
  RowMarks rows;
  for (std::size_t i = 0; i < runs->size(); ++i) rows.emplace((*runs)[i].id, &run_marks[i].rows);
  if (auto attached = attach_verifications(connection, *run_ids, index, &rows); !attached)
    return std::unexpected(std::move(attached.error()));

  std::unordered_map<std::string_view, std::size_t> task_index;
  task_index.reserve(outlines.size());
  for (std::size_t i = 0; i < outlines.size(); ++i) task_index.emplace(outlines[i].task.id, i);
  for (std::size_t i = 0; i < runs->size(); ++i) {
    auto found = task_index.find((*runs)[i].task_id);
    if (found == task_index.end()) continue;
    auto& outline = outlines[found->second];
    outline.task.runs.push_back(std::move((*runs)[i]));
    outline.marks.runs.push_back(std::move(run_marks[i]));
  }
  return outlines;
}

StorageResult<void> attach_run_output_and_events(Connection& connection, std::span<runs::AgentRun* const> runs,
                                                 EventPayloads payloads) {
  for (auto* run : runs) {
    auto output = read_run_rows(connection, output_sql(), *run,
                                [&](Statement& rows) { return read_shown_output(rows, *run); });
    if (!output) return output;
    auto events = read_run_rows(connection, events_sql(), *run,
                                [&](Statement& rows) { return read_shown_events(rows, *run, payloads); });
    if (!events) return events;
  }
  return {};
}

}  // namespace brindlemoor::storage
