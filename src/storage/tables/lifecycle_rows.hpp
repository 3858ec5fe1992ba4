#pragma once
// One stored row of the task and run tables to its record, and a stored state
// word to its enumeration member. Each row gives the SELECT list its decoder
// reads, by column position.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "records/agent_kind.hpp"
#include "records/event_records.hpp"
#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "storage/engine/row_reader.hpp"

namespace brindlemoor::storage {

// The stored words, by member order. Writers of these columns store exactly these.
inline constexpr std::array<std::string_view, 6> task_status_words{"queued",    "running", "hibernated",
                                                                   "completed", "failed",  "cancelled"};
inline constexpr std::array<std::string_view, 7> agent_run_status_words{
    "queued", "preparing", "running", "hibernated", "completed", "failed", "cancelled"};
inline constexpr std::array<std::string_view, 6> kilnmark_status_words{"not-run", "running", "passed",
                                                                       "failed",  "stale",   "cancelled"};

// A stored word to its member. The whole text must equal a word byte for byte:
// no trimming, no case folding, no JSON quoting. The error names the text and
// lists the expected words.
template <class E>
using WordResult = std::expected<E, std::string>;

WordResult<runs::TaskStatus> parse_task_status_text(std::string_view text);
WordResult<runs::AgentRunStatus> parse_agent_run_status_text(std::string_view text);
WordResult<runs::KilnmarkCheckStatus> parse_kilnmark_status_text(std::string_view text);
WordResult<events::RunOutputStream> parse_run_output_stream_text(std::string_view text);
WordResult<events::CanonicalEventKind> parse_canonical_event_kind_text(std::string_view text);
WordResult<agents::AgentKind> parse_agent_kind_text(std::string_view text);

// The TEXT column at `position` read as a Kilnmark status; an unlisted word is
// a conversion failure (Sqlite) naming the column.
StorageResult<runs::KilnmarkCheckStatus> read_kilnmark_check_status_column(const Statement& row, int position);

// The rows whose run id only says where the record belongs.
struct RunOutputRow {
  std::string run_id;
  events::RunOutputChunk chunk;
};
struct KilnmarkCheckRow {
  std::string run_id;
  runs::KilnmarkCheckResult check;
};

// Each row is declared once, in storage/lifecycle_rows.cpp: its SELECT list
// (the column texts joined by ", ") and its decoder come from that one table.
// A decoder fails with the first column that does not read (Sqlite): a missing
// column, NULL where a value is required or a value of another storage class;
// an unlisted word or a payload that is not a JSON object fails as `failure`.

// created_at, id, prompt, status, team_run_id, updated_at, workspace_id; no runs.
std::string_view task_row_columns();
StorageResult<runs::AgentTask> decode_task_row(const Statement& row, DecodeFailure failure = DecodeFailure::sqlite);
// id, task_id, agent, status, branch_name, worktree_path, base_commit, applied_at,
// cleaned_at, model, provider_id, effort, unread, needs_input, pid, exit_code,
// started_at, finished_at; no output, events or verification.
std::string_view agent_run_row_columns();
StorageResult<runs::AgentRun> decode_agent_run_row(const Statement& row, DecodeFailure failure = DecodeFailure::sqlite);
// run_id, id, occurred_at, sequence, stream, text.
std::string_view run_output_row_columns();
StorageResult<RunOutputRow> decode_run_output_row(const Statement& row, DecodeFailure failure = DecodeFailure::sqlite);
// id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, text,
// status, payload_json.
std::string_view run_event_row_columns();
StorageResult<events::CanonicalEvent> decode_run_event_row(const Statement& row,
                                                           DecodeFailure failure = DecodeFailure::sqlite);
// The same row, its payload kept in `payload_text` unparsed when the stored
// text is already the compact form an answer writes; any other text is
// parsed into `payload` and must be an object, as above.
StorageResult<events::CanonicalEvent> decode_run_event_row_keeping_payload_text(
    const Statement& row, DecodeFailure failure = DecodeFailure::sqlite);
// run_id, status, fingerprint, started_at, finished_at; no checks.
std::string_view kilnmark_verification_row_columns();
StorageResult<runs::KilnmarkVerification> decode_kilnmark_verification_row(
    const Statement& row, DecodeFailure failure = DecodeFailure::sqlite);
// run_id, check_id, label, command, required, status, started_at, finished_at,
// exit_code, duration_ms, output.
std::string_view kilnmark_check_row_columns();
StorageResult<KilnmarkCheckRow> decode_kilnmark_check_row(const Statement& row,
                                                          DecodeFailure failure = DecodeFailure::sqlite);

}  // namespace brindlemoor::storage
