#include "blackbox/blackbox_timeline.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "blackbox/unicode_lower_function.hpp"
#include "events/blackbox_rows.hpp"
#include "files/search/search_scoring.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::blackbox {
namespace {

using SqlValue = std::variant<std::int64_t, std::string>;

// The clauses joined by AND, with their values in the order of their
// parameters.
struct Filter {
  std::vector<std::string> clauses;
  std::vector<SqlValue> values;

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

bool is_uuid_text(const std::optional<std::string>& text) { return !text || support::parse_uuid(*text).has_value(); }

// The filters other than the cursor, after the request passed its checks.
Filter build_filter(const PhaseTenBlackboxTimelineRequest& request, std::string_view query) {
  Filter filter;
  if (request.workspace_id) {
    filter.clauses.emplace_back("workspace_id = ?");
    filter.values.emplace_back(*request.workspace_id);
  }
  if (request.run_id) {
    filter.clauses.push_back(on_valid_payload(names_run));
    filter.values.insert(filter.values.end(), 3, *request.run_id);
  } else if (request.task_id) {
    filter.clauses.push_back(on_valid_payload(names_task));
    filter.values.insert(filter.values.end(), 2, *request.task_id);
  }
  if (!query.empty()) {
    filter.clauses.push_back(fmt::format(
        "instr({}(summary || ' ' || type || ' ' || source || ' ' || payload_json), ?) > 0", unicode_lower_function_name));
    filter.values.emplace_back(files::lower_case_text(query));
  }
  return filter;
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
  auto statement = connection.prepare(
      fmt::format("SELECT {} FROM events {}ORDER BY sequence DESC LIMIT ?", events::blackbox_event_columns,
                  filter.where()));
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_values(*statement, filter.values); !bound) return std::unexpected(std::move(bound.error()));
  if (auto bound = statement->bind(static_cast<int>(filter.values.size()) + 1, rows); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return events::collect_blackbox_event_rows(*statement);
}

storage::StorageResult<std::int64_t> count_matches(storage::Connection& connection, const Filter& filter) {
  auto statement = connection.prepare(fmt::format("SELECT COUNT(*) FROM events {}", filter.where()));
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_values(*statement, filter.values); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(storage::StorageError::sqlite(0, "the count gave no row"));
  return statement->int64(0);
}

}  // namespace

std::expected<BlackboxTimelinePage, ipc::CommandError> list_blackbox_timeline(
    storage::DatabaseHandle& database, const PhaseTenBlackboxTimelineRequest& request) {
  const std::string_view query = request.query ? support::trim_white_space(*request.query) : std::string_view();
  if (request.limit < 1 || request.limit > max_timeline_limit || (request.before_sequence && *request.before_sequence < 1) ||
      query.size() > max_timeline_query_bytes ||
      (request.workspace_id && !workspaces::is_valid_record_id(*request.workspace_id)) ||
      !is_uuid_text(request.run_id) || !is_uuid_text(request.task_id)) {
    return std::unexpected(workspaces::errors::desktop_request_invalid());
  }

  const Filter matching = build_filter(request, query);
  Filter page = matching;
  if (request.before_sequence) {
    page.clauses.insert(page.clauses.begin(), "sequence < ?");
    page.values.insert(page.values.begin(), *request.before_sequence);
  }

  auto failed = [](const storage::StorageError& error) {
    return std::unexpected(workspaces::workspace_storage_error(error));
  };
  BlackboxTimelinePage answer;
  {
    // One hold of the lock for both queries, so the count and the page agree.
    auto db = storage::lock_database(database);
    if (!db) return failed(db.error());
    if (auto registered = ensure_unicode_lower_function(db->connection()); !registered) {
      return failed(registered.error());
    }
    auto rows = read_page(db->connection(), page, request.limit + 1);
    if (!rows) return failed(rows.error());
    auto total = count_matches(db->connection(), matching);
    if (!total) return failed(total.error());
    answer.events = std::move(*rows);
    answer.total = *total;
  }

  const auto kept = static_cast<std::size_t>(request.limit);
  answer.has_more = answer.events.size() > kept;
  if (answer.has_more) answer.events.resize(kept);
  if (!answer.events.empty()) answer.next_before_sequence = answer.events.back().sequence;
  std::ranges::reverse(answer.events);
  return answer;
}

}  // namespace brindlemoor::blackbox
