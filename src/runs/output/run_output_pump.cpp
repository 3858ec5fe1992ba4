#include "runs/output/run_output_pump.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_output/secret_masking.hpp"
#include "agent_worktrees/run_review.hpp"
#include "events/blackbox_recorder.hpp"
#include "events/canonical_event.hpp"
#include "events/payload_redaction.hpp"
#include "events/run_output_splitter.hpp"
#include "runs/output/run_output_cleaning.hpp"
#include "runs/output/run_output_storing.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "storage/engine/database.hpp"
#include "storage/space_and_recovery/refused_writes.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/output/output_feed.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

using events::CanonicalEventKind;

// One wait on the terminal per cycle at most this long.
constexpr std::uint64_t pump_wait_ms = 1000;

// What one cycle takes from a followed terminal's feed at most: all it
// holds, so that a pump that falls behind a fast agent catches up in few
// transactions, each storing everything that has arrived.
constexpr std::size_t feed_take_bytes = terminals::OutputFeed::default_capacity;

// The output of a cycle is stored, cleaned and read in pieces of at most
// this much, cut after a line feed where there is one: well within a stored
// chunk, so that a run's output fills few chunks when the agent prints fast,
// and the splitter's limit below is met a piece at a time.
constexpr std::size_t output_piece_bytes = 131'072;

// The events a read makes room for at most before reading its lines.
constexpr std::size_t events_reserved_per_read = 8'192;

// The pumps of this process that have not ended yet; shutdown waits on it.
class RunningPumps {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  bool wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

// Never destroyed: a pump thread may still leave it while the process exits.
RunningPumps& running_pumps() {
  static auto* const pumps = new RunningPumps;
  return *pumps;
}

// Counts one pump as running for as long as it lives.
class RunningPump {
 public:
  RunningPump() { running_pumps().enter(); }
  RunningPump(const RunningPump&) = delete;
  RunningPump& operator=(const RunningPump&) = delete;
  ~RunningPump() { running_pumps().leave(); }
};

// More cleaned text than this waiting in the splitter, or raw text waiting
// for its line feed, is dropped.
constexpr std::size_t pending_text_limit = 1'048'576;

constexpr std::string_view blackbox_source = "orchestrator";

// What the newest canonical event that speaks of it said about waiting for
// the user.
enum class EventInput : std::uint8_t { none_yet, waiting, not_waiting };

// Whether the event speaks of waiting for the user, and what it says.
std::optional<EventInput> input_said_by(CanonicalEventKind kind) {
  switch (kind) {
    case CanonicalEventKind::ApprovalRequested:
    case CanonicalEventKind::QuestionRequested:
      return EventInput::waiting;
    case CanonicalEventKind::AssistantMessage:
    case CanonicalEventKind::AssistantDelta:
    case CanonicalEventKind::ToolStarted:
    case CanonicalEventKind::ToolProgress:
    case CanonicalEventKind::ToolResult:
    case CanonicalEventKind::FileChange:
    case CanonicalEventKind::ApprovalResolved:
    case CanonicalEventKind::QuestionResolved:
    case CanonicalEventKind::TurnCompleted:
    case CanonicalEventKind::TurnFailed:
      return EventInput::not_waiting;
    case CanonicalEventKind::UserMessage:
    case CanonicalEventKind::Reasoning:
    case CanonicalEventKind::Plan:
    case CanonicalEventKind::UsageUpdated:
    case CanonicalEventKind::TurnStarted:
    case CanonicalEventKind::Runtime:
      return std::nullopt;
  }
  return std::nullopt;
}

struct RunEnd {
  std::string_view type;
  std::string_view summary;
};

RunEnd run_end_event(AgentRunStatus status) {
  switch (status) {
    case AgentRunStatus::Hibernated:
      return {"agent.run.hibernated", "Agent run hibernated"};
    case AgentRunStatus::Completed:
      return {"agent.run.completed", "Agent run completed"};
    case AgentRunStatus::Failed:
      return {"agent.run.failed", "Agent run failed"};
    case AgentRunStatus::Cancelled:
      return {"agent.run.cancelled", "Agent run cancelled"};
    default:
      return {"agent.run.finished", "Agent run finished"};
  }
}

bool is_paused_or_cancelled(AgentRunStatus status) {
  return status == AgentRunStatus::Hibernated || status == AgentRunStatus::Cancelled;
}

// A command line as the black box keeps it: what looks like a secret masked,
// since the log outlives the run and is exported.
std::string masked_command(const std::string& command) {
  const auto masked = agent_output::redact_secrets_in_text(nlohmann::json(command));
  return masked.is_string() ? masked.get<std::string>() : std::string(events::redacted_text);
}

// One run's pump: the launch context and what it keeps between cycles.
class RunOutputPump {
 public:
  explicit RunOutputPump(AgentRunPumpContext context)
      : context_(std::move(context)), database_(*context_.services.database), registry_(*context_.services.terminals) {}

  // A stop ends the following after the wait under way (the terminals
  // have ended by then at shutdown) and the run is finished as it stands.
  void run(const std::stop_token& stop) {
    stop_ = stop;
    start();
    while (cycle() && !stop.stop_requested()) {
    }
    finish();
  }

 private:
  void start() {
    if (!context_.terminal_instance) {
      context_.terminal_instance = terminals::terminal_session_instance(registry_, context_.run_id);
    }
    correlation_ = load_task_with_team_context(context_.services, context_.task_id, context_.run_id);
    const auto run = load_agent_run(database_, context_.run_id, run_record_alone);
    splitter_.agent = run && *run ? (*run)->agent : agents::AgentKind::Opencode;
    feed_ = terminals::claim_terminal_output_feed(registry_, context_.run_id, context_.terminal_instance);
    storing_.emplace(database_, context_.run_id, correlation_ ? &*correlation_ : nullptr, stop_);
  }

  // One wait and what it brought; false once the session has ended.
  bool cycle() {
    if (feed_) return feed_cycle();
    // A later start of the run's terminal is followed by its own pump.
    const auto slice = terminals::terminal_wait_for_exit_or_output(registry_, context_.run_id, cursor_, pump_wait_ms,
                                                                   context_.terminal_instance);
    cursor_ = slice.offset;
    exit_code_ = slice.exit_code;
    take_terminal_text(slice.data);
    return follow_terminal_state(slice.status);
  }

  // A followed terminal hands the pump every byte through its feed; the
  // kept output, which drops what the screen no longer needs, is only waited
  // on for the session's end once the feed has given the last of it.
  bool feed_cycle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pump_wait_ms);
    const auto taken = feed_->take(feed_take_bytes, deadline);
    take_terminal_text(taken.text);
    const auto state = terminals::terminal_state_without_output(registry_, context_.run_id, context_.terminal_instance);
    exit_code_ = state.exit_code;
    if (taken.ended) {
      feed_.reset();
      cursor_ = state.offset;
      return follow_terminal_state(state.status);
    }
    // The session may have ended while its feed still holds output for the pump.
    return follow_terminal_state(terminals::is_live_status(state.status) ? state.status
                                                                         : terminals::TerminalStatus::running);
  }

  void take_terminal_text(std::string_view text) {
    if (text.find(cursor_position_request) != std::string_view::npos) {
      static_cast<void>(terminals::terminal_write_prompt_input(registry_, context_.run_id, cursor_position_reply));
    }
    if (!text.empty()) {
      take_output(output_masker_.take(text));
    } else if (output_masker_.holds_text()) {
      // A quiet terminal: the unfinished line it shows is taken now.
      take_output(output_masker_.flush());
    }
  }

  // Output arrives masked and a line at a time (SecretMaskingStream), so
  // that a secret the terminal handed over in two slices, or a key block
  // over many lines, is masked whole before anything stores or reads it.
  // The text, its events and the tool calls they finish are stored together.
  void take_output(std::string output) {
    if (output.empty()) return;
    RunOutputRead read = storing_->reusable_read();
    read.occurred_at = support::now_rfc3339();
    const std::string_view text = output;
    // Agents print about one record a line: room for them at once, so that
    // the events are built in place and not moved to a larger vector. Bounded,
    // as blank lines make no event.
    const std::size_t lines = support::count_bytes(text, '\n') + 1;
    read.events.reserve(std::min(lines, events_reserved_per_read));
    for (const std::string_view piece : output_pieces(text)) {
      read_events(piece, read.occurred_at, read.events);
      read.piece_ends.push_back(static_cast<std::size_t>(piece.data() - text.data()) + piece.size());
    }
    read.output = std::move(output);
    follow_event_input(read.events);
    take_finished_tools(read);
    storing_->store(std::move(read));
  }

  void read_events(std::string_view piece, const std::string& occurred_at, std::vector<events::CanonicalEvent>& batch) {
    splitter_.pending += clean_run_output(piece);
    if (splitter_.pending.size() > pending_text_limit) {
      splitter_.pending.clear();
      batch.push_back(events::malformed_output_event(context_.run_id, occurred_at));
      return;
    }
    events::normalize_run_output_into(splitter_, context_.run_id, occurred_at, batch);
  }

  // In pieces a chunk holds whole: a long line the masker held back would
  // otherwise lose its end to the chunk's clip. A piece ends with a line
  // where it can, so that no line or escape sequence is read in two halves.
  static std::vector<std::string_view> output_pieces(std::string_view output) {
    std::vector<std::string_view> pieces;
    while (!output.empty()) {
      auto piece = support::cut_at_byte_limit(output, output_piece_bytes);
      if (piece.empty()) piece = output.substr(0, std::min(output.size(), output_piece_bytes));
      if (piece.size() < output.size()) {
        if (const auto line_end = piece.rfind('\n'); line_end != std::string_view::npos) {
          piece = piece.substr(0, line_end + 1);
        }
      }
      pieces.push_back(piece);
      output.remove_prefix(piece.size());
    }
    return pieces;
  }

  void follow_event_input(const std::vector<events::CanonicalEvent>& batch) {
    for (auto event = batch.rbegin(); event != batch.rend(); ++event) {
      const auto said = input_said_by(event->kind);
      if (!said) continue;
      event_input_ = *said;
      const bool waiting = *said == EventInput::waiting;
      if (waiting != needs_input_) set_needs_input(waiting, true);
      return;
    }
  }

  // The terminal's own prompt detection decides only while no event has
  // said that the agent is not waiting.
  bool follow_terminal_state(terminals::TerminalStatus status) {
    switch (status) {
      case terminals::TerminalStatus::waiting_input:
        if (event_input_ != EventInput::not_waiting && !needs_input_) set_needs_input(true, true);
        return true;
      case terminals::TerminalStatus::running:
        if (event_input_ == EventInput::none_yet && needs_input_) set_needs_input(false, false);
        return true;
      case terminals::TerminalStatus::starting:
        return true;
      case terminals::TerminalStatus::exited:
      case terminals::TerminalStatus::unavailable:
        return false;
    }
    return false;
  }

  void set_needs_input(bool needs_input, bool record) {
    // The flag and its row follow the output stored before them.
    if (storing_) storing_->wait_until_stored();
    static_cast<void>(set_agent_run_needs_input(database_, context_.run_id, needs_input));
    if (record && correlation_) {
      if (needs_input) {
        events::record_blackbox_event_one_field(database_, *correlation_, "agent.run.needs-input", blackbox_source,
                                                "Agent needs input", {"status", "needs-input"});
      } else {
        events::record_blackbox_event_one_field(database_, *correlation_, "agent.run.input-resolved", blackbox_source,
                                                "Agent input resolved", {"status", "running"});
      }
    }
    needs_input_ = needs_input;
  }

  // The tool calls that the records read so far finished; recorded only
  // for a run the black box can place.
  void take_finished_tools(RunOutputRead& read) {
    const auto finished = std::exchange(splitter_.finished_tools, {});
    if (!correlation_) return;
    for (const auto& activity : finished) read.blackbox.push_back(tool_activity_record(activity));
  }

  static events::BlackboxRecord tool_activity_record(const events::ToolActivity& activity) {
    std::vector<events::BlackboxField> fields;
    fields.emplace_back("status", activity.failed ? "failed" : "completed");
    fields.emplace_back("tool", activity.tool);
    if (activity.file_path) fields.emplace_back("filePath", *activity.file_path);
    if (activity.command) fields.emplace_back("command", masked_command(*activity.command));
    return {.type = activity.failed ? "agent.tool.failed" : "agent.tool.completed",
            .source = std::string(blackbox_source),
            .summary = std::string(activity.title),
            .fields = std::move(fields)};
  }

  void finish() {
    // Stopped before the feed ended: the terminal's reader must not wait for the pump any longer.
    if (feed_) feed_->close_receiving();
    if (context_.temporary_file) remove_file_ignoring_errors(*context_.temporary_file);
    take_output(output_masker_.flush());
    flush_pending();
    // Everything the run printed is stored before the run is finished.
    storing_->finish();
    storing_.reset();
    if (needs_input_) set_needs_input(false, false);
    const auto run = load_agent_run(database_, context_.run_id, run_record_alone);
    // A cancellation or a rest has already set the run's and the task's status.
    if (!(run && *run && is_paused_or_cancelled((*run)->status))) store_run_end();
    record_run_end();
    if (context_.terminal_instance) {
      terminals::remove_terminal_instance(context_.services, context_.run_id, *context_.terminal_instance);
    }
  }

  // The run's end is what the user waits for: a database that refuses it
  // for a while (a full disk) takes it once it can; until the stop, after
  // which the next start ends the run.
  void store_run_end() {
    const auto status = final_status();
    const auto exit_code = exit_code_ ? std::optional<std::int64_t>(*exit_code_) : std::nullopt;
    const auto ended = storage::write_until_taken(fmt::format("the end of agent run {}", context_.run_id), stop_, [&] {
      return finish_agent_run(database_, context_.run_id, status, exit_code);
    });
    if (!ended) return;
    static_cast<void>(storage::write_until_taken(fmt::format("the status of task {}", context_.task_id), stop_, [&] {
      return update_task_status_from_runs(database_, context_.task_id);
    }));
  }

  void flush_pending() {
    const std::string end_time = support::now_rfc3339();
    auto batch = events::normalize_run_output(splitter_, context_.run_id, end_time);
    const std::string left = std::exchange(splitter_.pending, std::string());
    const auto trimmed = support::trim_white_space(left);
    if (!trimmed.empty()) {
      if (trimmed.front() == '{' || trimmed.front() == '[') {
        batch.push_back(events::malformed_output_event(context_.run_id, end_time));
      } else {
        batch.push_back(events::plain_text_response_event(context_.run_id, end_time, trimmed));
      }
    }
    RunOutputRead read{.occurred_at = end_time, .events = std::move(batch)};
    take_finished_tools(read);
    storing_->store(std::move(read));
  }

  AgentRunStatus final_status() const {
    const bool failed = splitter_.provider_error || !exit_code_ || *exit_code_ != 0;
    return failed ? AgentRunStatus::Failed : AgentRunStatus::Completed;
  }

  void record_run_end() {
    if (!correlation_) return;
    // Only the review's files are recorded, which its worktree gives.
    const auto run = load_agent_run(database_, context_.run_id, run_record_alone);
    if (!run || !*run) return;
    const auto& stored = **run;
    const auto end = run_end_event(stored.status);
    events::record_blackbox_event(
        database_, *correlation_, end.type, blackbox_source, end.summary,
        {"status", agent_run_status_name(stored.status)},
        {"exitCode", stored.exit_code ? nlohmann::json(*stored.exit_code) : nlohmann::json(nullptr)});
    if (stored.status != AgentRunStatus::Completed) return;
    const auto review = review_agent_run_worktree(stored);
    if (!review || review->files.empty()) return;
    std::vector<events::BlackboxField> fields;
    fields.emplace_back("files", nlohmann::json(serialize_run_review(*review)["files"]));
    fields.emplace_back("fileCount", review->files.size());
    fields.emplace_back("totalAdditions", review->total_additions);
    fields.emplace_back("totalDeletions", review->total_deletions);
    events::record_blackbox_event_fields(database_, *correlation_, "filesystem.changed", blackbox_source,
                                         "Agent produced file changes", std::move(fields));
  }

  AgentRunPumpContext context_;
  // The stop of the pump, which also ends its waits for a refusing database.
  std::stop_token stop_;
  storage::DatabaseHandle& database_;
  terminals::TerminalRegistry& registry_;
  // The followed terminal's output, until it has given the last of it.
  std::shared_ptr<terminals::OutputFeed> feed_;
  std::optional<events::EventCorrelation> correlation_;
  events::RunOutputSplitter splitter_;
  agent_output::SecretMaskingStream output_masker_;
  std::uint64_t cursor_ = 0;
  bool needs_input_ = false;
  EventInput event_input_ = EventInput::none_yet;
  std::optional<std::int32_t> exit_code_;
  // What one read of the terminal brings goes to the database together, on
  // the storing thread, from start to finish.
  std::optional<RunOutputStoring> storing_;
};

void follow_agent_run(AgentRunPumpContext context, const std::stop_token& stop = {}) {
  RunOutputPump(std::move(context)).run(stop);
}

}  // namespace

void pump_agent_run_output(AgentRunPumpContext context) {
  const RunningPump running;
  follow_agent_run(std::move(context));
}

void start_agent_run_output_pump(AgentRunPumpContext context) {
  // Counted before the thread exists, so that a shutdown right after the
  // launch still waits for it.
  auto running = std::make_shared<RunningPump>();
  const auto pumps = context.services.run_output_pumps;
  const bool started = pumps->start(agent_run_pump_thread_name,
                                    [context = std::move(context), running = std::move(running)](
                                        std::stop_token stop) mutable { follow_agent_run(std::move(context), stop); });
  // Without its pump the agent would run unwatched and its run never end.
  if (!started) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

bool wait_for_agent_run_pumps(std::chrono::milliseconds limit) { return running_pumps().wait_until_idle(limit); }

void stop_agent_run_pumps(const core::ApplicationState& state) { state.run_output_pumps->stop_running(); }

storage::StorageResult<bool> set_agent_run_needs_input(storage::DatabaseHandle& database, std::string_view run_id,
                                                       bool needs_input) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = storage::agent_run_store::mark_needs_input(db->connection(), run_id, needs_input);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

void remove_file_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace brindlemoor::runs
