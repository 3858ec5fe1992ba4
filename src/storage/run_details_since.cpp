#include "storage/run_details_since.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/lifecycle_rows.hpp"
#include "storage/row_loop.hpp"
#include "storage/team_definition.hpp"

namespace brindlemoor::storage {
namespace {

// Why the kept rows that are taken over are the rows stored now. The stores
// never rewrite a row in place, and a row stored after the earlier read took
// a row id above every row id the run had then (SQLite gives a new row the
// table's largest row id plus one). So when no row with a sequence up to the
// kept newest has a row id above the run's newest at the earlier read, each
// of them was there then, unchanged, and at most some were deleted since.
// When, besides, the rows from the kept lowest sequence up to the kept newest
// are as many as the kept rows from the lowest of them on, they are exactly
// those: every other kept row was trimmed from the oldest. The rows above the
// kept newest are new and read. The newest of both show; when fewer kept rows
// remain than would show, no row may lie below the kept lowest, as none of
// those was read. Anything else is read in full.

// What is stored now of a run's output or events from its kept lowest
// sequence on: the rows above the kept newest; and of those up to it, their
// count, lowest sequence and newest row id.
struct Figures {
  std::int64_t above = 0;
  std::int64_t up_to = 0;
  std::int64_t lowest = 0;
  std::int64_t newest_row = 0;
};

using RunsById = std::unordered_map<std::string_view, runs::AgentRun*>;

StorageResult<void> attach_output_row(const Statement& row, EventPayloads, const RunsById& runs) {
  auto decoded = decode_run_output_row(row);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (auto found = runs.find(decoded->run_id); found != runs.end())
    found->second->output.push_back(std::move(decoded->chunk));
  return {};
}

StorageResult<void> attach_event_row(const Statement& row, EventPayloads payloads, const RunsById& runs) {
  auto decoded = payloads == EventPayloads::stored_text ? decode_run_event_row_keeping_payload_text(row)
                                                        : decode_run_event_row(row);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (auto found = runs.find(decoded->run_id); found != runs.end())
    found->second->events.push_back(std::move(*decoded));
  return {};
}

// A run's output or its events: where they are stored, read and kept.
template <class Row>
struct Part {
  std::size_t limit;  // newest rows shown
  std::vector<Row> runs::AgentRun::*rows;
  RowExtent RunMarks::*extent;
  std::size_t RunReadAgain::*kept;
  StorageResult<void> (*attach)(const Statement&, EventPayloads, const RunsById&);
  // Both take a JSON array with an array per run: its id, kept lowest and
  // kept newest sequence; the second reads the new rows.
  std::string figures_sql;
  std::string new_rows_sql;
};

// Only the index on (run_id, sequence) is read for the figures.
template <class Row>
Part<Row> make_part(std::string_view table, std::string_view columns, std::size_t limit,
                    std::vector<Row> runs::AgentRun::*rows, RowExtent RunMarks::*extent,
                    std::size_t RunReadAgain::*kept,
                    StorageResult<void> (*attach)(const Statement&, EventPayloads, const RunsById&)) {
  // Materialised, so that each run's bounds are taken from the JSON once,
  // not at every row they are compared with.
  constexpr std::string_view asked =
      "WITH asked(asked_run, asked_lowest, asked_newest) AS MATERIALIZED (SELECT json_extract(value, '$[0]'), "
      "json_extract(value, '$[1]'), json_extract(value, '$[2]') FROM json_each(?)) ";
  constexpr std::string_view kept_range = "run_id = asked_run AND sequence BETWEEN asked_lowest AND asked_newest";
  return Part<Row>{
      limit,
      rows,
      extent,
      kept,
      attach,
      fmt::format("{0}SELECT asked_run, (SELECT count(*) FROM {1} WHERE run_id = asked_run AND sequence > "
                  "asked_newest), (SELECT count(*) FROM {1} WHERE {2}), (SELECT min(sequence) FROM {1} WHERE {2}), "
                  "(SELECT max(rowid) FROM {1} WHERE {2}) FROM asked",
                  asked, table, kept_range),
      fmt::format("{0}SELECT {2} FROM asked JOIN {1} ON run_id = asked_run AND sequence > asked_newest "
                  "ORDER BY run_id, sequence",
                  asked, table, columns)};
}

const Part<events::RunOutputChunk>& output_part() {
  static const auto part =
      make_part("run_output", run_output_row_columns(), run_output_chunks_limit, &runs::AgentRun::output,
                &RunMarks::output, &RunReadAgain::output_kept, &attach_output_row);
  return part;
}

const Part<events::CanonicalEvent>& events_part() {
  static const auto part =
      make_part("agent_run_events", run_event_row_columns(), run_events_limit, &runs::AgentRun::events,
                &RunMarks::events, &RunReadAgain::events_kept, &attach_event_row);
  return part;
}

// The kept rows of `was` that still show, counted from its newest, or none
// when the rows stored now are not those trimmed from the oldest and
// appended to.
template <class Row>
std::optional<std::size_t> kept_rows_shown(const std::vector<Row>& kept, const RowExtent& was, const RowExtent& now,
                                           const Figures& figures, std::size_t limit) {
  if (figures.up_to > 0 && figures.newest_row > was.newest_row) return std::nullopt;
  const auto from =
      figures.up_to == 0 ? kept.end() : std::ranges::lower_bound(kept, figures.lowest, {}, &Row::sequence);
  const auto remaining = static_cast<std::int64_t>(kept.end() - from);
  const auto shown = static_cast<std::int64_t>(limit) - figures.above;
  if (remaining != figures.up_to || shown <= 0) return std::nullopt;
  if (remaining >= shown) return static_cast<std::size_t>(shown);
  if (now.count != figures.above + figures.up_to) return std::nullopt;
  return static_cast<std::size_t>(remaining);
}

// One part of the runs read again, brought up to date.
template <class Row>
class PartSince {
 public:
  explicit PartSince(const Part<Row>& part) : part_(part) {}

  // Takes the run's rows when they did not move, else lists the run to be
  // brought up to date; false when it is to be read whole.
  bool take(std::size_t at, RunReadAgain& run) {
    const auto& kept = run.was->*part_.rows;
    if (run.was_marks->*part_.extent == run.marks->*part_.extent) {
      run.run->*part_.rows = kept;
      run.*part_.kept = kept.size();
      return true;
    }
    if (kept.empty()) return false;
    pending_.push_back(Pending{at, &run, {}, 0});
    return true;
  }

  // Reads the figures of the listed runs and marks in `whole` those whose
  // kept rows cannot be taken over.
  StorageResult<void> settle(Connection& connection, std::vector<bool>& whole) {
    if (pending_.empty()) return {};
    nlohmann::json asked = nlohmann::json::array();
    std::unordered_map<std::string_view, Pending*> by_id;
    for (auto& pending : pending_) {
      const auto& kept = pending.run->was->*part_.rows;
      asked.push_back({pending.run->run->id, kept.front().sequence, kept.back().sequence});
      by_id.emplace(pending.run->run->id, &pending);
    }
    auto asked_text = encode_json_for_storage(asked);
    if (!asked_text) return std::unexpected(std::move(asked_text.error()));
    auto read =
        for_each_row(connection, part_.figures_sql, *asked_text, [&](const Statement& row) -> StorageResult<void> {
          auto run_id = row.text_view(0);
          if (!run_id) return std::unexpected(std::move(run_id.error()));
          Figures figures;
          for (auto [column, figure] : {std::pair{1, &figures.above}, std::pair{2, &figures.up_to},
                                        std::pair{3, &figures.lowest}, std::pair{4, &figures.newest_row}}) {
            auto value = row.optional_int64(column);
            if (!value) return std::unexpected(std::move(value.error()));
            *figure = value->value_or(0);
          }
          if (auto found = by_id.find(*run_id); found != by_id.end()) found->second->figures = figures;
          return {};
        });
    if (!read) return read;
    for (auto& pending : pending_) {
      const auto& run = *pending.run;
      auto shown = kept_rows_shown(run.was->*part_.rows, run.was_marks->*part_.extent, run.marks->*part_.extent,
                                   pending.figures, part_.limit);
      if (shown) {
        pending.shown = *shown;
      } else {
        whole[pending.at] = true;
      }
    }
    return {};
  }

  // The kept rows that still show of each listed run not read whole, then
  // its new rows.
  StorageResult<void> attach(Connection& connection, const std::vector<bool>& whole, EventPayloads payloads) {
    nlohmann::json asked = nlohmann::json::array();
    RunsById by_id;
    for (const auto& pending : pending_) {
      if (whole[pending.at]) continue;
      const auto& kept = pending.run->was->*part_.rows;
      auto& rows = pending.run->run->*part_.rows;
      rows.assign(kept.end() - static_cast<std::ptrdiff_t>(pending.shown), kept.end());
      pending.run->*part_.kept = pending.shown;
      if (pending.figures.above == 0) continue;
      asked.push_back({pending.run->run->id, kept.back().sequence, kept.back().sequence});
      by_id.emplace(pending.run->run->id, pending.run->run);
    }
    if (by_id.empty()) return {};
    auto asked_text = encode_json_for_storage(asked);
    if (!asked_text) return std::unexpected(std::move(asked_text.error()));
    return for_each_row(connection, part_.new_rows_sql, *asked_text,
                        [&](const Statement& row) { return part_.attach(row, payloads, by_id); });
  }

 private:
  struct Pending {
    std::size_t at;  // in the runs read again
    RunReadAgain* run;
    Figures figures;
    std::size_t shown;
  };

  const Part<Row>& part_;
  std::vector<Pending> pending_;
};

}  // namespace

StorageResult<void> attach_run_output_and_events_since(Connection& connection, std::span<RunReadAgain> runs,
                                                       EventPayloads payloads) {
  PartSince output(output_part());
  PartSince events(events_part());
  std::vector<bool> whole(runs.size(), false);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const bool output_taken = output.take(i, runs[i]);
    const bool events_taken = events.take(i, runs[i]);
    whole[i] = !output_taken || !events_taken;
  }
  if (auto settled = output.settle(connection, whole); !settled) return settled;
  if (auto settled = events.settle(connection, whole); !settled) return settled;
  if (auto attached = output.attach(connection, whole, payloads); !attached) return attached;
  if (auto attached = events.attach(connection, whole, payloads); !attached) return attached;

  std::vector<runs::AgentRun*> unread;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!whole[i]) continue;
    runs[i].run->output.clear();
    runs[i].run->events.clear();
    runs[i].output_kept = 0;
    runs[i].events_kept = 0;
    unread.push_back(runs[i].run);
  }
  return attach_run_output_and_events(connection, unread, payloads);
}

}  // namespace brindlemoor::storage
