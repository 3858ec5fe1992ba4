#include "storage/lifecycle_rows.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "storage/row_reader.hpp"
#include "support/json_reader.hpp"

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

StorageResult<runs::AgentTask> decode_task_row(const Statement& row, DecodeFailure failure) {
  runs::AgentTask task;
  RowReader columns(row, 7, failure);
  columns.text(0, task.created_at);
  columns.text(1, task.id);
  columns.text(2, task.prompt);
  columns.word(3, task.status, parse_task_status_text);
  columns.optional_text(4, task.team_run_id);
  columns.text(5, task.updated_at);
  columns.text(6, task.workspace_id);
  return columns.finish(std::move(task));
}

StorageResult<runs::AgentRun> decode_agent_run_row(const Statement& row, DecodeFailure failure) {
  runs::AgentRun run;
  RowReader columns(row, 18, failure);
  columns.text(0, run.id);
  columns.text(1, run.task_id);
  columns.word(2, run.agent, parse_agent_kind_text);
  columns.word(3, run.status, parse_agent_run_status_text);
  columns.text(4, run.branch_name);
  columns.text(5, run.worktree_path);
  columns.text(6, run.base_commit);
  columns.optional_text(7, run.applied_at);
  columns.optional_text(8, run.cleaned_at);
  columns.optional_text(9, run.model);
  columns.optional_text(10, run.provider_id);
  columns.optional_text(11, run.effort);
  columns.flag(12, run.unread);
  columns.flag(13, run.needs_input);
  columns.optional_int64(14, run.pid);
  columns.optional_int64(15, run.exit_code);
  columns.optional_text(16, run.started_at);
  columns.optional_text(17, run.finished_at);
  return columns.finish(std::move(run));
}

StorageResult<RunOutputRow> decode_run_output_row(const Statement& row, DecodeFailure failure) {
  RunOutputRow output;
  RowReader columns(row, 6, failure);
  columns.text(0, output.run_id);
  columns.text(1, output.chunk.id);
  columns.text(2, output.chunk.occurred_at);
  columns.int64(3, output.chunk.sequence);
  columns.word(4, output.chunk.stream, parse_run_output_stream_text);
  columns.text(5, output.chunk.text);
  return columns.finish(std::move(output));
}

StorageResult<events::CanonicalEvent> decode_run_event_row(const Statement& row, DecodeFailure failure) {
  events::CanonicalEvent event;
  RowReader columns(row, 12, failure);
  columns.text(0, event.id);
  columns.text(1, event.run_id);
  columns.int64(2, event.sequence);
  columns.text(3, event.occurred_at);
  columns.word(4, event.kind, parse_canonical_event_kind_text);
  columns.optional_text(5, event.item_id);
  columns.optional_text(6, event.turn_id);
  columns.optional_text(7, event.role);
  columns.optional_text(8, event.title);
  columns.optional_text(9, event.text);
  columns.optional_text(10, event.status);
  columns.payload(11, event.payload);
  return columns.finish(std::move(event));
}

StorageResult<runs::KilnmarkVerification> decode_kilnmark_verification_row(const Statement& row,
                                                                           DecodeFailure failure) {
  runs::KilnmarkVerification verification;
  RowReader columns(row, 5, failure);
  columns.text(0, verification.run_id);
  columns.word(1, verification.status, parse_kilnmark_status_text);
  columns.text(2, verification.fingerprint);
  columns.optional_text(3, verification.started_at);
  columns.optional_text(4, verification.finished_at);
  return columns.finish(std::move(verification));
}

StorageResult<KilnmarkCheckRow> decode_kilnmark_check_row(const Statement& row, DecodeFailure failure) {
  KilnmarkCheckRow result;
  RowReader columns(row, 11, failure);
  columns.text(0, result.run_id);
  columns.text(1, result.check.check_id);
  columns.text(2, result.check.label);
  columns.text(3, result.check.command);
  columns.flag(4, result.check.required);
  columns.word(5, result.check.status, parse_kilnmark_status_text);
  columns.optional_text(6, result.check.started_at);
  columns.optional_text(7, result.check.finished_at);
  columns.optional_int64(8, result.check.exit_code);
  columns.optional_int64(9, result.check.duration_ms);
  columns.text(10, result.check.output);
  return columns.finish(std::move(result));
}

}  // namespace brindlemoor::storage
