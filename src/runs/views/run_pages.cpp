#include "runs/views/run_pages.hpp"

#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "events/event_json.hpp"
#include "storage/engine/read_transaction.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/run_pages.hpp"
#include "support/json/json_text_writer.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {

const support::RecordReader<RunPageRequest>& record_reader(support::Tag<RunPageRequest>) {
  using R = RunPageRequest;
  static const support::RecordReader<R> reader(
      "RunPageRequest", support::UnknownKeys::ignore,
      {support::field("runId", &R::run_id), support::field("after", &R::after), support::field("limit", &R::limit)});
  return reader;
}

namespace {

// A page of a run's rows as the front end receives it, the rows under the
// key of their kind.
template <class Row>
struct PageAnswer {
  std::string run_id;
  std::vector<Row> rows;
  std::optional<std::int64_t> next;
};

template <class Row>
constexpr std::string_view rows_key = "";
template <>
constexpr std::string_view rows_key<events::RunOutputChunk> = "output";
template <>
constexpr std::string_view rows_key<events::CanonicalEvent> = "events";

template <class Row>
const support::RecordReader<PageAnswer<Row>>& record_reader(support::Tag<PageAnswer<Row>>) {
  using R = PageAnswer<Row>;
  using support::written_field;
  static const support::RecordReader<R> table(
      "RunPage", support::UnknownKeys::ignore,
      {written_field("runId", &R::run_id), written_field(rows_key<Row>, &R::rows), written_field("next", &R::next)});
  return table;
}

template <class Row>
using ReadPage = storage::StorageResult<storage::RunPage<Row>> (*)(storage::Connection&, std::string_view,
                                                                   std::int64_t, std::size_t);

template <class Row>
std::expected<std::string, ipc::CommandError> answer_page(const core::ApplicationState& state,
                                                          const RunPageRequest& request, ReadPage<Row> read) {
  const auto limit = request.limit.value_or(run_page_default_limit);
  if (!support::parse_uuid(request.run_id) || limit < 1 || limit > run_page_max_limit)
    return std::unexpected(errors::agent_request_invalid());
  if (!state.database) return std::unexpected(errors::agent_operation_failed());

  bool found = false;
  storage::RunPage<Row> page;
  auto read_all = storage::with_read_transaction(
      *state.database, [&](storage::Connection& connection) -> storage::StorageResult<void> {
        auto run = storage::agent_run_store::exists(connection, request.run_id);
        if (!run) return std::unexpected(std::move(run.error()));
        found = *run;
        if (!found) return {};
        auto rows = read(connection, request.run_id, request.after.value_or(0), static_cast<std::size_t>(limit));
        if (!rows) return std::unexpected(std::move(rows.error()));
        page = std::move(*rows);
        return {};
      });
  if (!read_all) return std::unexpected(agent_storage_error_to_command_error(read_all.error()));
  if (!found) return std::unexpected(errors::agent_record_not_found());

  std::string text;
  support::JsonTextWriter out(text);
  const PageAnswer<Row> answer{.run_id = request.run_id, .rows = std::move(page.rows), .next = page.next};
  record_reader(support::Tag<PageAnswer<Row>>{}).write_text(out, answer);
  return text;
}

}  // namespace

std::expected<std::string, ipc::CommandError> get_agent_run_output(const core::ApplicationState& state,
                                                                   const RunPageRequest& request) {
  return answer_page<events::RunOutputChunk>(state, request, &storage::read_run_output_page);
}

std::expected<std::string, ipc::CommandError> get_agent_run_events(const core::ApplicationState& state,
                                                                   const RunPageRequest& request) {
  return answer_page<events::CanonicalEvent>(state, request, &storage::read_run_events_page);
}

}  // namespace brindlemoor::runs
