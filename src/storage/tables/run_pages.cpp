#include "storage/tables/run_pages.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "storage/tables/lifecycle_rows.hpp"

namespace brindlemoor::storage {
namespace {

// Rows are stepped one at a time and the statement dropped once the page is
// full, so no row past it is read.
std::string page_sql(std::string_view columns, std::string_view table) {
  return fmt::format("SELECT {} FROM {} WHERE run_id = ? AND sequence > ? ORDER BY sequence ASC", columns, table);
}

template <class Row, class Decode, class Weigh>
StorageResult<RunPage<Row>> read_page(Connection& connection, const std::string& sql, std::string_view run_id,
                                      std::int64_t after, std::size_t limit, Decode decode, Weigh weigh) {
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(run_id, after); !bound) return std::unexpected(std::move(bound.error()));
  RunPage<Row> page;
  std::size_t bytes = 0;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return page;
    if (page.rows.size() >= limit || bytes >= run_page_bytes) {
      page.next = page.rows.back().sequence;
      return page;
    }
    auto row = decode(*rows);
    if (!row) return std::unexpected(std::move(row.error()));
    bytes += weigh(*row);
    page.rows.push_back(std::move(*row));
  }
}

}  // namespace

StorageResult<RunPage<events::RunOutputChunk>> read_run_output_page(Connection& connection, std::string_view run_id,
                                                                    std::int64_t after, std::size_t limit) {
  static const std::string sql = page_sql(run_output_row_columns(), "run_output");
  return read_page<events::RunOutputChunk>(
      connection, sql, run_id, after, limit,
      [](const Statement& row) -> StorageResult<events::RunOutputChunk> {
        auto decoded = decode_run_output_row(row);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        return std::move(decoded->chunk);
      },
      [](const events::RunOutputChunk& chunk) { return chunk.text.size(); });
}

StorageResult<RunPage<events::CanonicalEvent>> read_run_events_page(Connection& connection, std::string_view run_id,
                                                                    std::int64_t after, std::size_t limit) {
  static const std::string sql = page_sql(run_event_row_columns(), "agent_run_events");
  return read_page<events::CanonicalEvent>(
      connection, sql, run_id, after, limit,
      [](const Statement& row) { return decode_run_event_row_keeping_payload_text(row); },
      [](const events::CanonicalEvent& event) {
        // Payloads stored in another form than their compact text are parsed.
        const auto payload = event.payload_text.empty() ? event.payload.dump().size() : event.payload_text.size();
        return event.text.value_or("").size() + event.title.value_or("").size() + payload;
      });
}

}  // namespace brindlemoor::storage
