#include "blackbox/blackbox_timeline.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "events/blackbox_rows.hpp"
#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"
#include "storage/blackbox_search/search_parts.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/short_text_tokenizer.hpp"
#include "storage/engine/unicode_lower_function.hpp"
#include "support/random/uuid.hpp"
#include "support/text/lower_case.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::blackbox {
namespace {

using SqlValue = std::variant<std::int64_t, std::string>;

// A search that an index serves reads the events through it, newest first
// by the sequence the index is keyed by; every other page walks the events
// themselves.
constexpr std::string_view all_events = "events";

// The clauses joined by AND, with their values in the order of their
// parameters, over the rows that `from` names in the order of `order_key`.
struct Filter {
  std::string from{all_events};
  std::string order_key = "sequence";
  std::string index;  // the table of the search index that serves the search, if one does
  // While the fill runs: the events at or above it, those the index holds.
  std::optional<std::int64_t> index_floor;
  std::vector<std::string> clauses;
  std::vector<SqlValue> values;
  bool by_workspace = false;
  // The index finds the workspace's events itself: its matches are the
  // workspace's alone.
  bool workspace_in_index = false;
  // A run, a task or a search that the index does not serve: read per row.
  bool by_row = false;

  std::string where() const {
    if (clauses.empty()) return {};
    return fmt::format("WHERE {} ", fmt::join(clauses, " AND "));
  }
};

// A payload that is not JSON would make json_extract fail the whole
// statement; such a row simply names no run or task. CASE, unlike AND, is
// guaranteed to evaluate the JSON paths only after the check.
std::string on_valid_payload(std::string_view condition) {
  return fmt::format("CASE WHEN json_valid(events.payload_json) THEN ({}) ELSE 0 END", condition);
}

constexpr std::string_view names_run =
    "json_extract(events.payload_json, '$.runId') = ? OR json_extract(events.payload_json, '$.previousRunId') = ? "
    "OR json_extract(events.payload_json, '$.replacementRunId') = ?";

constexpr std::string_view names_task =
    "json_extract(events.payload_json, '$.taskId') = ? OR EXISTS (SELECT 1 FROM agent_runs WHERE "
    "agent_runs.task_id = ? AND (json_extract(events.payload_json, '$.runId') = agent_runs.id OR "
    "json_extract(events.payload_json, '$.previousRunId') = agent_runs.id OR "
    "json_extract(events.payload_json, '$.replacementRunId') = agent_runs.id))";

// The same, read from the names each event keeps.
std::string names_run_indexed() {
  return fmt::format("events.sequence IN (SELECT sequence FROM {} WHERE id = ? AND kind = {})",
                     storage::events_named_ids_table, storage::named_run);
}

std::string names_task_indexed() {
  return fmt::format(
      "events.sequence IN (SELECT sequence FROM {0} WHERE id = ? AND kind = {2} UNION SELECT {0}.sequence FROM "
      "agent_runs CROSS JOIN {0} ON {0}.id = agent_runs.id AND {0}.kind = {1} WHERE agent_runs.task_id = ?)",
      storage::events_named_ids_table, storage::named_run, storage::named_task);
}

bool is_uuid_text(const std::optional<std::string>& text) { return !text || support::parse_uuid(*text).has_value(); }

// The trigram index serves queries of three characters or more, the other
// one shorter ones that are valid UTF-8, the form in which it split the
// texts. A text that the query syntax cannot carry is looked for in each
// event's text, as is every text in the events the fill has not indexed yet
// (see search_parts). The name is that of the index's parts.
std::optional<std::string_view> index_for(std::string_view lowered, bool indexed) {
  if (!indexed || lowered.find('\0') != std::string_view::npos) return std::nullopt;
  if (support::count_chars(lowered) >= 3) return storage::events_search_table;
  if (support::is_valid_utf8(lowered)) return storage::events_short_search_table;
  return std::nullopt;
}

// One phrase of the index's query syntax: the text in double quotes, each
// quote in it doubled.
std::string index_phrase(std::string_view lowered) {
  std::string phrase = "\"";
  for (char c : lowered) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  phrase += '"';
  return phrase;
}

// A case-insensitive substring search over summary, type, source and the raw
// payload text joined by single spaces; the indexes hold that text lower-cased.
// The short index keeps each text's workspace, while `workspace` (the
// request's, if it may be read there) has all its events under it. An index
// is read in the search part `part`.
void add_search(Filter& filter, const std::string& lowered, bool indexed, std::optional<std::string_view> workspace,
                std::int64_t part) {
  if (auto index = index_for(lowered, indexed)) {
    filter.index = storage::search_part_table(*index, part);
    filter.from = fmt::format("{0} CROSS JOIN events ON events.sequence = {0}.rowid", filter.index);
    filter.order_key = fmt::format("{}.rowid", filter.index);
    filter.clauses.push_back(fmt::format("{} MATCH ?", filter.index));
    std::string phrase = index_phrase(lowered);
    if (workspace && *index == storage::events_short_search_table) {
      filter.workspace_in_index = true;
      phrase += " AND " + index_phrase(storage::short_text_locale_token(*workspace));
    }
    filter.values.emplace_back(std::move(phrase));
    return;
  }
  filter.by_row = true;
  filter.clauses.push_back(fmt::format("instr({}({}), ?) > 0", storage::unicode_lower_function_name,
                                       storage::event_search_text_sql("events")));
  filter.values.emplace_back(lowered);
}

// The workspace and text filters (add_names adds a run's or a task's), after
// the request passed its checks; `indexed` tells whether the search indexes
// hold every event, `workspace_indexed` whether the short index finds the
// workspace's events too; an index is read in the search part `part`.
Filter build_filter(const PhaseTenBlackboxTimelineRequest& request, std::string_view query, bool indexed,
                    bool workspace_indexed = false, std::int64_t part = 0) {
  Filter filter;
  if (request.workspace_id) {
    filter.by_workspace = true;
    filter.clauses.emplace_back("workspace_id = ?");
    filter.values.emplace_back(*request.workspace_id);
  }
  if (!query.empty()) {
    add_search(filter, support::lower_case_text(query), indexed,
               workspace_indexed ? request.workspace_id : std::optional<std::string_view>(), part);
  }
  return filter;
}

// A run's or a task's events are few beside the whole log: they are read
// through the names the events keep and their text is looked for in each
// of them, whatever a search index would match. The workspace is checked on
// each of them too, rather than walking the workspace's events.
void add_names(Filter& filter, const PhaseTenBlackboxTimelineRequest& request, bool indexed) {
  filter.by_row = true;
  if (filter.by_workspace) filter.clauses.front() = "+workspace_id = ?";
  if (request.run_id) {
    filter.clauses.push_back(indexed ? names_run_indexed() : on_valid_payload(names_run));
    filter.values.insert(filter.values.end(), indexed ? 1 : 3, *request.run_id);
  } else {
    filter.clauses.push_back(indexed ? names_task_indexed() : on_valid_payload(names_task));
    filter.values.insert(filter.values.end(), 2, *request.task_id);
  }
}

storage::StorageResult<void> bind_values(storage::Statement& statement, const std::vector<SqlValue>& values) {
  int index = 0;
  for (const auto& value : values) {
    auto bound = std::visit([&](const auto& v) { return statement.bind(++index, v); }, value);
    if (!bound) return bound;
  }
  return {};
}

storage::StorageResult<std::vector<events::BlackboxEvent>> read_page(storage::Connection& connection,
                                                                     const Filter& filter, std::int64_t rows) {
  auto statement =
      connection.prepare(fmt::format("SELECT {} FROM {} {}ORDER BY {} DESC LIMIT ?", events::blackbox_event_columns,
                                     filter.from, filter.where(), filter.order_key));
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_values(*statement, filter.values); !bound) return std::unexpected(std::move(bound.error()));
  if (auto bound = statement->bind(static_cast<int>(filter.values.size()) + 1, rows); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return events::collect_blackbox_event_rows(*statement);
}

// The floor of a part's matches, as a clause after its MATCH.
std::string floor_of(const Filter& filter) {
  return filter.index_floor ? fmt::format(" AND rowid >= {}", *filter.index_floor) : "";
}

// Without a filter read per row the count reads no event: the kept counts
// answer for a workspace or the whole log, the index for a search, through
// the workspace's sequence index when there is one. The values keep their order.
std::string count_sql(const Filter& filter) {
  if (filter.by_row) return fmt::format("SELECT COUNT(*) FROM {} {}", filter.from, filter.where());
  // The page's other clauses bound the events the kept counts count.
  if (filter.index.empty()) {
    return fmt::format("SELECT COALESCE(SUM(event_count),0) FROM {}{}", storage::events_usage_table,
                       filter.by_workspace ? " WHERE workspace_id = ?" : "");
  }
  const std::string floor = floor_of(filter);
  // The phrase, the second value after the workspace's, names the workspace itself.
  if (filter.workspace_in_index) {
    return fmt::format("SELECT COUNT(*) FROM {0} WHERE {0} MATCH ?2{1}", filter.index, floor);
  }
  return fmt::format("SELECT COUNT(*) FROM {0} WHERE {0} MATCH ?{1}", filter.index, floor);
}

storage::StorageResult<std::int64_t> count_of(storage::Connection& connection, const std::string& sql,
                                              const std::vector<SqlValue>& values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_values(*statement, values); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(storage::StorageError::sqlite(0, "the count gave no row"));
  return statement->int64(0);
}

storage::StorageResult<std::int64_t> count_matches(storage::Connection& connection, const Filter& filter) {
  return count_of(connection, count_sql(filter), filter.values);
}

// The events of a workspace among the matches of every search part: the
// workspace's events, read from its index alone, are looked up among the
// matches, gathered once. The other way round, each lookup would be a
// search of its own; per part, the workspace's events would be read once
// for each.
storage::StorageResult<std::int64_t> count_workspace_matches(storage::Connection& connection,
                                                             const std::vector<Filter>& parts) {
  std::vector<std::string> matches;
  for (const Filter& part : parts) {
    matches.push_back(fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ?2{1}", part.index, floor_of(part)));
  }
  return count_of(connection,
                  fmt::format("SELECT COUNT(*) FROM events WHERE workspace_id = ?1 AND +sequence IN ({})",
                              fmt::join(matches, " UNION ALL ")),
                  parts.front().values);
}

// Looking a match up among a workspace's events costs a fraction of reading
// one of its events: about this many matches cost what one event does.
constexpr std::int64_t matches_per_event_read = 8;

// Whether the matches of a search in a workspace far outnumber the
// workspace's events, so that reading those events costs less than looking
// each match up among them. The matches are counted only as far as it takes
// to tell.
storage::StorageResult<bool> workspace_is_smaller(storage::Connection& connection, const std::vector<Filter>& parts) {
  const auto& workspace = std::get<std::string>(parts.front().values.front());
  const auto& phrase = std::get<std::string>(parts.front().values.back());
  auto events = storage::query_int64(
      connection,
      fmt::format("SELECT COALESCE(SUM(event_count),0) FROM {} WHERE workspace_id = ?", storage::events_usage_table),
      workspace);
  if (!events) return std::unexpected(std::move(events.error()));
  const std::int64_t enough = *events * matches_per_event_read + 1;
  std::int64_t counted = 0;
  for (const Filter& part : parts) {
    auto matches = storage::query_int64(
        connection,
        fmt::format("SELECT COUNT(*) FROM (SELECT 1 FROM {0} WHERE {0} MATCH ?{1} LIMIT ?)", part.index, floor_of(part)),
        phrase, enough - counted);
    if (!matches) return std::unexpected(std::move(matches.error()));
    counted += *matches;
    if (counted == enough) return true;
  }
  return false;
}

// One part of the events that a search reads, through each search part
// that holds some of them, newest first; and the same events read per row,
// for the count of a workspace whose events are fewer than the matches.
struct Part {
  std::vector<Filter> matching;
  Filter per_row;
};

storage::StorageResult<std::int64_t> count_total(storage::Connection& connection, const Part& part) {
  const Filter& first = part.matching.front();
  if (first.by_workspace && !first.index.empty() && !first.by_row && !first.workspace_in_index) {
    auto smaller = workspace_is_smaller(connection, part.matching);
    if (!smaller) return std::unexpected(std::move(smaller.error()));
    if (*smaller) return count_matches(connection, part.per_row);
    return count_workspace_matches(connection, part.matching);
  }
  std::int64_t total = 0;
  for (const Filter& matching : part.matching) {
    auto counted = count_matches(connection, matching);
    if (!counted) return counted;
    total += *counted;
  }
  return total;
}

// While the fill runs, a search reads the events the index holds through it,
// and of those still waiting only the newest this many, per row: what the
// fill has not reached beyond them is found, and counted, once it has. A
// search never reads the whole history.
constexpr std::int64_t waiting_events_searched = 20'000;

// The lowest sequence of the waiting events a search reads; none when it
// reads them all.
storage::StorageResult<std::optional<std::int64_t>> lowest_waiting_searched(storage::Connection& connection,
                                                                            std::int64_t below) {
  auto row =
      connection.prepare("SELECT sequence FROM events WHERE sequence < ? ORDER BY sequence DESC LIMIT 1 OFFSET ?");
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(below, waiting_events_searched - 1); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto found = row->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<std::int64_t>();
  auto low = row->int64(0);
  if (!low) return std::unexpected(std::move(low.error()));
  return std::optional<std::int64_t>(*low);
}

// The parts a run's or a task's filter reads: the events whose names are
// kept, and while the fill runs those still waiting, read per row.
storage::StorageResult<std::vector<Part>> named_parts(storage::Connection& connection,
                                                      const PhaseTenBlackboxTimelineRequest& request,
                                                      std::string_view query) {
  auto below = storage::blackbox_named_ids_waiting_below(connection);
  if (!below) return std::unexpected(std::move(below.error()));
  Filter kept = build_filter(request, query, false);
  add_names(kept, request, true);
  if (!*below) return std::vector<Part>{{{kept}, kept}};
  kept.clauses.push_back(fmt::format("events.sequence >= {}", **below));
  Filter waiting = build_filter(request, query, false);
  add_names(waiting, request, false);
  waiting.clauses.push_back(fmt::format("events.sequence < {}", **below));
  return std::vector<Part>{{{kept}, kept}, {{waiting}, waiting}};
}

// The parts of a page without a text: the events the kept counts count,
// and while the fill after an older build's start counts the others, those
// still waiting, counted one by one (through the sequence's index alone).
storage::StorageResult<std::vector<Part>> counted_parts(storage::Connection& connection, Filter counted) {
  auto below = storage::blackbox_usage_waiting_below(connection);
  if (!below) return std::unexpected(std::move(below.error()));
  if (!*below) return std::vector<Part>{{{counted}, counted}};
  Filter waiting = counted;
  waiting.by_row = true;
  waiting.clauses.push_back(fmt::format("events.sequence < {}", **below));
  counted.clauses.push_back(fmt::format("events.sequence >= {}", **below));
  return std::vector<Part>{{{counted}, counted}, {{waiting}, std::move(waiting)}};
}

// The parts a search reads, one after the other, newest first: the events
// alone, or while the fill runs the indexed ones and then the waiting ones.
storage::StorageResult<std::vector<Part>> search_parts(storage::Connection& connection,
                                                       const PhaseTenBlackboxTimelineRequest& request,
                                                       std::string_view query) {
  if (request.run_id || request.task_id) return named_parts(connection, request, query);
  auto below = storage::blackbox_search_waiting_below(connection);
  if (!below) return std::unexpected(std::move(below.error()));
  auto in_index = request.workspace_id && !query.empty()
                      ? storage::blackbox_short_search_holds_workspace(connection, *request.workspace_id)
                      : storage::StorageResult<bool>(false);
  if (!in_index) return std::unexpected(std::move(in_index.error()));
  // No index serves the search: the events themselves are read, or
  // without a text counted by the kept counts.
  Filter probe = build_filter(request, query, true, *in_index);
  if (probe.index.empty() && !probe.by_row) return counted_parts(connection, std::move(probe));
  if (probe.index.empty()) return std::vector<Part>{{{std::move(probe)}, build_filter(request, query, false)}};
  auto live = storage::live_search_parts(connection);
  if (!live) return std::unexpected(std::move(live.error()));
  // While the fill runs, the search parts hold the events at or above its
  // watermark, the floor.
  const std::optional<std::int64_t> floor = *below;
  Part served{{}, build_filter(request, query, false)};
  for (auto part = live->rbegin(); part != live->rend(); ++part) {
    if (floor && part->high && *part->high <= *floor) continue;
    Filter matching = build_filter(request, query, true, *in_index, part->id);
    if (floor && part->low < *floor) {
      matching.index_floor = floor;
      matching.clauses.push_back(fmt::format("{}.rowid >= {}", matching.index, *floor));
    }
    served.matching.push_back(std::move(matching));
  }
  if (!floor) return std::vector<Part>{std::move(served)};
  served.per_row.clauses.push_back(fmt::format("events.sequence >= {}", *floor));
  auto low = lowest_waiting_searched(connection, *floor);
  if (!low) return std::unexpected(std::move(low.error()));
  Filter waiting = build_filter(request, query, false);
  waiting.clauses.push_back(fmt::format("events.sequence < {}", *floor));
  if (*low) waiting.clauses.push_back(fmt::format("events.sequence >= {}", **low));
  Filter waiting_per_row = waiting;
  return std::vector<Part>{std::move(served), {{std::move(waiting)}, std::move(waiting_per_row)}};
}

}  // namespace

std::expected<BlackboxTimelinePage, ipc::CommandError> list_blackbox_timeline(
    storage::DatabaseHandle& database, const PhaseTenBlackboxTimelineRequest& request) {
  const std::string_view query = request.query ? support::trim_white_space(*request.query) : std::string_view();
  if (request.limit < 1 || request.limit > max_timeline_limit ||
      (request.before_sequence && *request.before_sequence < 1) || query.size() > max_timeline_query_bytes ||
      (request.workspace_id && !workspaces::is_valid_record_id(*request.workspace_id)) ||
      !is_uuid_text(request.run_id) || !is_uuid_text(request.task_id)) {
    return std::unexpected(workspaces::errors::desktop_request_invalid());
  }

  auto failed = [](const storage::StorageError& error) {
    return std::unexpected(workspaces::workspace_storage_error(error));
  };
  BlackboxTimelinePage answer;
  {
    // One hold of the lock for both queries, so the count and the page agree.
    auto db = storage::lock_database(database);
    if (!db) return failed(db.error());
    auto parts = search_parts(db->connection(), request, query);
    if (!parts) return failed(parts.error());
    // Every event of a part, or of a search part, is newer than those of the
    // parts after it.
    const auto wanted = static_cast<std::size_t>(request.limit) + 1;
    for (const Part& part : *parts) {
      for (const Filter& matching : part.matching) {
        if (answer.events.size() >= wanted) break;
        Filter page = matching;
        if (request.before_sequence) {
          page.clauses.insert(page.clauses.begin(), fmt::format("{} < ?", page.order_key));
          page.values.insert(page.values.begin(), *request.before_sequence);
        }
        auto rows = read_page(db->connection(), page, static_cast<std::int64_t>(wanted - answer.events.size()));
        if (!rows) return failed(rows.error());
        answer.events.insert(answer.events.end(), std::make_move_iterator(rows->begin()),
                             std::make_move_iterator(rows->end()));
      }
    }
    // A first page that holds every match has counted them already.
    if (!request.before_sequence && answer.events.size() < wanted) {
      answer.total = static_cast<std::int64_t>(answer.events.size());
    } else {
      for (const Part& part : *parts) {
        auto total = count_total(db->connection(), part);
        if (!total) return failed(total.error());
        answer.total += *total;
      }
    }
  }

  const auto kept = static_cast<std::size_t>(request.limit);
  answer.has_more = answer.events.size() > kept;
  if (answer.has_more) answer.events.resize(kept);
  if (!answer.events.empty()) answer.next_before_sequence = answer.events.back().sequence;
  std::ranges::reverse(answer.events);
  return answer;
}

}  // namespace brindlemoor::blackbox
