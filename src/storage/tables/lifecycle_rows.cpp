#include "storage/tables/lifecycle_rows.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "storage/engine/row_table.hpp"
#include "support/json/json_dump_form.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {
namespace {

template <class E, std::size_t N>
WordResult<E> parse_word(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == text) return static_cast<E>(i);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, support::expected_names(words)));
}

}  // namespace

WordResult<runs::TaskStatus> parse_task_status_text(std::string_view text) {
  return parse_word<runs::TaskStatus>(text, task_status_words);
}

WordResult<runs::AgentRunStatus> parse_agent_run_status_text(std::string_view text) {
  return parse_word<runs::AgentRunStatus>(text, agent_run_status_words);
}

WordResult<runs::KilnmarkCheckStatus> parse_kilnmark_status_text(std::string_view text) {
  return parse_word<runs::KilnmarkCheckStatus>(text, kilnmark_status_words);
}

WordResult<events::RunOutputStream> parse_run_output_stream_text(std::string_view text) {
  return parse_word<events::RunOutputStream>(text, events::run_output_stream_words);
}

WordResult<events::CanonicalEventKind> parse_canonical_event_kind_text(std::string_view text) {
  return parse_word<events::CanonicalEventKind>(text, events::canonical_event_kind_words);
}

WordResult<agents::AgentKind> parse_agent_kind_text(std::string_view text) {
  return parse_word<agents::AgentKind>(text, agents::agent_kind_identifiers);
}

StorageResult<runs::KilnmarkCheckStatus> read_kilnmark_check_status_column(const Statement& row, int position) {
  return read_word_column(row, position, parse_kilnmark_status_text);
}

namespace {

const auto& task_row() {
  using R = runs::AgentTask;
  static const auto table = row_table<R>(
      column("created_at", &R::created_at), column("id", &R::id), column("prompt", &R::prompt),
      word_column("status", &R::status, parse_task_status_text), column("team_run_id", &R::team_run_id),
      column("updated_at", &R::updated_at), column("workspace_id", &R::workspace_id));
  return table;
}

const auto& agent_run_row() {
  using R = runs::AgentRun;
  static const auto table = row_table<R>(
      column("id", &R::id), column("task_id", &R::task_id), word_column("agent", &R::agent, parse_agent_kind_text),
      word_column("status", &R::status, parse_agent_run_status_text), column("branch_name", &R::branch_name),
      column("worktree_path", &R::worktree_path), column("base_commit", &R::base_commit),
      column("applied_at", &R::applied_at), column("cleaned_at", &R::cleaned_at), column("model", &R::model),
      column("provider_id", &R::provider_id), column("effort", &R::effort), column("unread", &R::unread),
      column("needs_input", &R::needs_input), column("pid", &R::pid), column("exit_code", &R::exit_code),
      column("started_at", &R::started_at), column("finished_at", &R::finished_at));
  return table;
}

const auto& run_output_row() {
  using R = RunOutputRow;
  using C = events::RunOutputChunk;
  static const auto table = row_table<R>(
      column("run_id", &R::run_id), column("id", nested(&R::chunk, &C::id)),
      column("occurred_at", nested(&R::chunk, &C::occurred_at)), column("sequence", nested(&R::chunk, &C::sequence)),
      word_column("stream", nested(&R::chunk, &C::stream), parse_run_output_stream_text),
      column("text", nested(&R::chunk, &C::text)));
  return table;
}

// The payload column last, read into the member given.
template <class Payload>
auto run_event_table(Payload payload) {
  using R = events::CanonicalEvent;
  return row_table<R>(column("id", &R::id), column("run_id", &R::run_id), column("sequence", &R::sequence),
                      column("occurred_at", &R::occurred_at),
                      word_column("kind", &R::kind, parse_canonical_event_kind_text), column("item_id", &R::item_id),
                      column("turn_id", &R::turn_id), column("role", &R::role), column("title", &R::title),
                      column("text", &R::text), column("status", &R::status), column("payload_json", payload));
}
constexpr int run_event_payload_column = 11;

const auto& run_event_row() {
  static const auto table = run_event_table(&events::CanonicalEvent::payload);
  return table;
}

const auto& run_event_row_with_payload_text() {
  static const auto table = run_event_table(&events::CanonicalEvent::payload_text);
  return table;
}

const auto& kilnmark_verification_row() {
  using R = runs::KilnmarkVerification;
  static const auto table = row_table<R>(
      column("run_id", &R::run_id), word_column("status", &R::status, parse_kilnmark_status_text),
      column("fingerprint", &R::fingerprint), column("started_at", &R::started_at),
      column("finished_at", &R::finished_at));
  return table;
}

const auto& kilnmark_check_row() {
  using R = KilnmarkCheckRow;
  using C = runs::KilnmarkCheckResult;
  static const auto table = row_table<R>(
      column("run_id", &R::run_id), column("check_id", nested(&R::check, &C::check_id)),
      column("label", nested(&R::check, &C::label)), column("command", nested(&R::check, &C::command)),
      column("required", nested(&R::check, &C::required)),
      word_column("status", nested(&R::check, &C::status), parse_kilnmark_status_text),
      column("started_at", nested(&R::check, &C::started_at)), column("finished_at", nested(&R::check, &C::finished_at)),
      column("exit_code", nested(&R::check, &C::exit_code)), column("duration_ms", nested(&R::check, &C::duration_ms)),
      column("output", nested(&R::check, &C::output)));
  return table;
}

}  // namespace

std::string_view task_row_columns() { return task_row().select_list(); }
std::string_view agent_run_row_columns() { return agent_run_row().select_list(); }
std::string_view run_output_row_columns() { return run_output_row().select_list(); }
std::string_view run_event_row_columns() { return run_event_row().select_list(); }
std::string_view kilnmark_verification_row_columns() { return kilnmark_verification_row().select_list(); }
std::string_view kilnmark_check_row_columns() { return kilnmark_check_row().select_list(); }

StorageResult<runs::AgentTask> decode_task_row(const Statement& row, DecodeFailure failure) {
  return task_row().decode(row, failure);
}

StorageResult<runs::AgentRun> decode_agent_run_row(const Statement& row, DecodeFailure failure) {
  return agent_run_row().decode(row, failure);
}

StorageResult<RunOutputRow> decode_run_output_row(const Statement& row, DecodeFailure failure) {
  return run_output_row().decode(row, failure);
}

StorageResult<events::CanonicalEvent> decode_run_event_row(const Statement& row, DecodeFailure failure) {
  return run_event_row().decode(row, failure);
}

StorageResult<events::CanonicalEvent> decode_run_event_row_keeping_payload_text(const Statement& row,
                                                                                DecodeFailure failure) {
  auto event = run_event_row_with_payload_text().decode(row, failure);
  if (!event || support::is_compact_sorted_object(event->payload_text)) return event;
  // Written otherwise than this program writes it: read as every other row reads it.
  event->payload_text.clear();
  auto payload = read_payload_column(row, run_event_payload_column, failure);
  if (!payload) return std::unexpected(std::move(payload.error()));
  event->payload = std::move(*payload);
  return event;
}

StorageResult<runs::KilnmarkVerification> decode_kilnmark_verification_row(const Statement& row,
                                                                           DecodeFailure failure) {
  return kilnmark_verification_row().decode(row, failure);
}

StorageResult<KilnmarkCheckRow> decode_kilnmark_check_row(const Statement& row, DecodeFailure failure) {
  return kilnmark_check_row().decode(row, failure);
}

}  // namespace brindlemoor::storage
