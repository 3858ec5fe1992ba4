#include "storage/lifecycle_batch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "storage/agent_run_store.hpp"
#include "storage/kilnmark_store.hpp"
#include "storage/lifecycle_rows.hpp"
#include "storage/row_fingerprint.hpp"
#include "storage/row_loop.hpp"
#include "storage/task_store.hpp"
#include "storage/team_definition.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::storage {
namespace {

// Every statement text is constant: the id lists travel as one bound JSON
// array that json_each expands, so each text is prepared once and then reused
// from the connection's statement cache.

// Each SELECT list is the one its row decoder reads. The limit is part of
// the text: a bound LIMIT is a value that may change the plan, and SQLite
// prepared the statement again at every run.
// A run's shown rows of `table`: those from the lowest shown sequence of
// each listed run on, which `kept` gives as kept(kept_run, lowest) for the
// runs of the JSON array bound to the statement. Each run is read through the
// index from that sequence.
std::string shown_rows_sql(std::string_view columns, std::string_view table, std::string_view kept) {
  return fmt::format("WITH {2} SELECT {0} FROM kept CROSS JOIN {1} ON run_id = kept_run AND sequence >= lowest",
                     columns, table, kept);
}

// The oldest chunk shown may begin before the budget and is cut in memory.
// Chunks range from a line to 256 KiB, so as many as 300 may fit the budget
// or one may fill it: each run is walked from its newest chunk down through
// the index, one at a time, while the newer ones leave room, and the walk
// reads only a chunk's sequence and size (octet_length spares its text's
// overflow pages). A run that kept hundreds of chunks costs what it shows.
const std::string& output_sql() {
  static const std::string sql = shown_rows_sql(
      run_output_row_columns(), "run_output",
      fmt::format(
          "RECURSIVE walk(walk_run, walk_sequence, walk_through, walk_position) AS ("
          "SELECT listed.value, sequence, octet_length(text), 1 FROM json_each(?) AS listed JOIN run_output "
          "ON run_id = listed.value AND sequence = (SELECT max(sequence) FROM run_output WHERE run_id = listed.value) "
          "UNION ALL "
          "SELECT walk_run, sequence, walk_through + octet_length(text), walk_position + 1 FROM walk JOIN run_output "
          "ON run_id = walk_run AND sequence = (SELECT max(sequence) FROM run_output WHERE run_id = walk_run "
          "AND sequence < walk_sequence) WHERE walk_position < {} AND walk_through < {}), "
          "kept AS (SELECT walk_run AS kept_run, min(walk_sequence) AS lowest FROM walk GROUP BY walk_run)",
          run_output_chunks_limit, run_output_bytes_shown));
  return sql;
}

// The newest events that fit whole: of each run's newest 12, read through
// the index, only the sequence and the weight (text, title and payload as
// stored) are summed, from the newest down.
const std::string& events_sql() {
  static const std::string sql = shown_rows_sql(
      run_event_row_columns(), "agent_run_events",
      fmt::format("kept AS (SELECT listed.value AS kept_run, (SELECT min(sequence) FROM (SELECT sequence, "
                  "sum(weight) OVER (ORDER BY sequence DESC ROWS UNBOUNDED PRECEDING) AS through FROM (SELECT "
                  "sequence, coalesce(octet_length(text), 0) + coalesce(octet_length(title), 0) + "
                  "coalesce(octet_length(payload_json), 0) AS weight FROM agent_run_events WHERE run_id = "
                  "listed.value ORDER BY sequence DESC LIMIT {})) WHERE through <= {}) AS lowest FROM json_each(?) "
                  "AS listed)",
                  run_events_limit, run_event_bytes_shown));
  return sql;
}

// The statements give each run's rows together and, as the index reads them,
// in ascending sequence; nothing in SQL promises that order without a sort
// of every row shown, so a run's rows are put in order here should a plan
// ever give them otherwise.
template <class Row>
void in_sequence_order(std::vector<Row>& rows) {
  if (!std::ranges::is_sorted(rows, {}, &Row::sequence)) std::ranges::sort(rows, {}, &Row::sequence);
}

// Cuts the oldest chunk shown to what is left of the budget after the newer
// ones, which the output statement read whole.
void cut_output_to_budget(std::vector<events::RunOutputChunk>& output) {
  auto left = static_cast<std::size_t>(run_output_bytes_shown);
  for (auto chunk = output.rbegin(); chunk != output.rend(); ++chunk) {
    if (chunk->text.size() < left) {
      left -= chunk->text.size();
      continue;
    }
    const auto tail = support::cut_to_last_bytes(chunk->text, left);
    chunk->text.erase(0, chunk->text.size() - tail.size());
    output.erase(output.begin(), chunk.base() - 1);
    return;
  }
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

StorageResult<void> attach_output_and_events(Connection& connection, const std::string& run_ids,
                                             std::span<runs::AgentRun* const> runs, EventPayloads payloads) {
  const RunIndex index(runs);
  auto output = for_each_row(connection, output_sql(), run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = decode_run_output_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto* run = index.find(decoded->run_id)) run->output.push_back(std::move(decoded->chunk));
    return {};
  });
  if (!output) return output;
  for (auto* run : runs) {
    in_sequence_order(run->output);
    cut_output_to_budget(run->output);
  }

  auto events = for_each_row(connection, events_sql(), run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = payloads == EventPayloads::stored_text ? decode_run_event_row_keeping_payload_text(row)
                                                          : decode_run_event_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto* run = index.find(decoded->run_id)) run->events.push_back(std::move(*decoded));
    return {};
  });
  if (!events) return events;
  for (auto* run : runs) in_sequence_order(run->events);
  return {};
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
  if (runs.empty()) return {};
  auto run_ids = id_list_json(runs);
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  return attach_output_and_events(connection, *run_ids, runs, payloads);
}

}  // namespace brindlemoor::storage
