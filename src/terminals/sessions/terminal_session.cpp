#include "terminals/sessions/terminal_session.hpp"

#include "support/text/utf8.hpp"
#include "terminals/output/output_feed.hpp"
#include "terminals/output/viewer_pace.hpp"
#include "terminals/sessions/terminal_output.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <array>

namespace brindlemoor::terminals {
namespace {

constexpr std::array<std::string_view, 5> terminal_status_words = {"starting", "waiting-input", "running", "exited",
                                                                   "unavailable"};

// The name source of a launch that keeps its name (see terminal_name_rules).
constexpr std::uint8_t manual_title_mode = 1;

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<TerminalStatus>) { return terminal_status_words; }

std::string_view terminal_status_text(TerminalStatus status) {
  return terminal_status_words[static_cast<std::size_t>(status)];
}

bool is_agent_run_key(std::string_view workspace_key) {
  return workspace_key.starts_with(agent_run_key_prefix) || workspace_key.starts_with(agent_run_preview_key_prefix);
}

bool is_global_or_agent_run_key(std::string_view workspace_key) {
  return workspace_key == global_terminal_key || is_agent_run_key(workspace_key);
}

bool is_running_workspace_session(const TerminalSessionState& session) {
  return is_live_status(session.status) && !is_global_or_agent_run_key(session.launch.workspace_id);
}

TerminalSnapshot make_terminal_snapshot(const TerminalSessionState& session, std::size_t limit) {
  const auto& launch = session.launch;
  return TerminalSnapshot{
      .id = launch.terminal_id,
      .workspace_id = launch.workspace_id,
      .tab_id = launch.tab_id,
      .name = launch.name,
      .kind = launch.kind,
      .profile_id = launch.profile_id,
      .output = std::string(support::cut_to_last_bytes(session.output, limit)),
      .agent_session_id = launch.agent_session_id,
      .effort = launch.effort,
      .model = launch.model,
      .permission_mode = launch.permission_mode,
      .exit_code = session.exit_code,
      .pid = session.pid,
      .codex_update_available = session.codex_update_available,
      .has_user_input = session.has_user_input,
      .status = shown_status(session),
  };
}

TerminalSession::~TerminalSession() { stop_threads(); }

void TerminalSession::begin(SessionStart start) {
  auto& request = start.launch;
  const auto& rules = start.name_rules;
  TerminalSessionState state;
  // Kept output is well-formed UTF-8, as what the reader keeps is: answers copy it unchecked.
  state.output = support::cut_to_last_bytes(support::decode_lossy(request.initial_output), max_kept_output_bytes);
  state.screen = std::make_shared<ScreenModel>(request.cols, request.rows, state.output.view());
  if (rules.prompt_title_tracker) state.prompt_title_tracker.emplace();
  state.title_capture.state = rules.capture_titles ? TitleCapture::State::idle : TitleCapture::State::off;
  state.keep_name = rules.keep_name;
  state.pid = start.pid;
  state.started_pid = start.pid;
  state.instance_id = support::new_uuid_v4();
  state.input_writer = std::make_shared<SharedWriter>(std::move(start.writer));
  state.console_master = std::move(start.console_master);
  state.child_killer = std::move(start.child_killer);
  state.job = std::move(start.job);
  state.cols = request.cols;
  state.rows = request.rows;
  state.has_user_input = request.has_user_input;
  state.output_fan_out = std::move(start.output_fan_out);
  state.launch = std::move(request);
  state.output_base = start.output_base;
  state.screen->begin_at(state.output_base + state.output.size());
  note_submitted_input(state);
  locked([&](TerminalSessionState& held) { held = std::move(state); });
}

support::Uuid TerminalSession::instance() const {
  return locked([](const TerminalSessionState& state) { return state.instance_id; });
}

std::optional<TerminalStart> TerminalSession::start() const {
  return locked([](const TerminalSessionState& state) -> std::optional<TerminalStart> {
    if (!state.started_pid) return std::nullopt;
    return TerminalStart{state.instance_id, *state.started_pid};
  });
}

std::string TerminalSession::terminal_id() const {
  return locked([](const TerminalSessionState& state) { return state.launch.terminal_id; });
}

std::string TerminalSession::kind() const {
  return locked([](const TerminalSessionState& state) { return state.launch.kind; });
}

std::optional<std::string> TerminalSession::agent_session_id() const {
  return locked([](const TerminalSessionState& state) { return state.launch.agent_session_id; });
}

std::optional<std::uint32_t> TerminalSession::pid() const {
  return locked([](const TerminalSessionState& state) { return state.pid; });
}

std::pair<std::uint16_t, std::uint16_t> TerminalSession::size() const {
  return locked([](const TerminalSessionState& state) { return std::pair{state.cols, state.rows}; });
}

std::uint64_t TerminalSession::output_end() const {
  return locked([](const TerminalSessionState& state) { return state.output_base + state.output.size(); });
}

TerminalSnapshot TerminalSession::snapshot(std::size_t limit) const {
  return locked([&](const TerminalSessionState& state) { return make_terminal_snapshot(state, limit); });
}

bool TerminalSession::runs_in_workspace() const {
  return locked([](const TerminalSessionState& state) { return is_running_workspace_session(state); });
}

std::string TerminalSession::workspace_key() const {
  return locked([](const TerminalSessionState& state) { return state.launch.workspace_id; });
}

bool TerminalSession::is_other_of_kind(const TerminalSnapshot& snapshot) const {
  return locked([&](const TerminalSessionState& state) {
    const auto& other = state.launch;
    return other.terminal_id != snapshot.id && other.workspace_id == snapshot.workspace_id &&
           other.kind == snapshot.kind;
  });
}

std::shared_ptr<platform::JobObject> TerminalSession::job() const {
  return locked([](const TerminalSessionState& state) { return state.job; });
}

bool TerminalSession::torn_down() const {
  return locked([](const TerminalSessionState& state) { return state.torn_down; });
}

std::optional<bool> TerminalSession::typed_before_conversation() const {
  return locked([](const TerminalSessionState& state) -> std::optional<bool> {
    if (names_a_conversation(state.launch.agent_session_id)) return std::nullopt;
    return state.has_user_input;
  });
}

std::optional<TerminalSnapshot> TerminalSession::take_conversation(const std::string& agent_session_id,
                                                                   std::size_t limit) {
  return locked([&](TerminalSessionState& state) -> std::optional<TerminalSnapshot> {
    if (names_a_conversation(state.launch.agent_session_id)) return std::nullopt;
    state.launch.agent_session_id = agent_session_id;
    return make_terminal_snapshot(state, limit);
  });
}

void TerminalSession::set_agent_session_id(std::string agent_session_id) {
  locked([&](TerminalSessionState& state) { state.launch.agent_session_id = std::move(agent_session_id); });
}

void TerminalSession::rename(const std::string& name) {
  locked([&](TerminalSessionState& state) {
    state.launch.name = name;
    state.launch.title_mode = manual_title_mode;
    state.prompt_title_tracker.reset();
    // Titles are still read for the agent session ids they announce.
    if (state.title_capture.state != TitleCapture::State::off) state.keep_name = true;
  });
  signal_change();
}

bool TerminalSession::resize(std::uint16_t cols, std::uint16_t rows) {
  const bool resized = locked([&](TerminalSessionState& state) {
    state.cols = cols;
    state.rows = rows;
    state.screen->resize(cols, rows);
    return !state.console_master || state.console_master->resize({rows, cols, 0, 0});
  });
  if (resized) signal_change();
  return resized;
}

InputWritten TerminalSession::write_input(std::string_view data, InputEffects effects) {
  const auto writer = locked([&](TerminalSessionState& state) -> std::shared_ptr<SharedWriter> {
    if (!is_live_status(state.status)) return nullptr;
    if (effects.interrupts_or_submits) {
      state.status = TerminalStatus::running;
      note_submitted_input(state);
    }
    if (effects.shows_text) state.typed_since_submit = true;
    if (effects.submits_line) {
      state.has_user_input = state.has_user_input || state.typed_since_submit;
      state.typed_since_submit = false;
    }
    return state.input_writer;
  });
  if (!writer) return InputWritten::not_live;

  // A slow pipe holds only this terminal's writer, never its session.
  std::lock_guard write_lock(writer->mutex);
  if (!writer->writer.write_all(data)) return InputWritten::failed;
  locked([&](TerminalSessionState& state) {
    // An ended program has let go of its writer, and its titles no longer count.
    if (state.input_writer != writer || data.empty()) return;
    auto& tracker = state.prompt_title_tracker;
    if (tracker && !tracker->done) {
      if (auto title = feed_prompt_title_tracker(*tracker, data)) {
        state.launch.name = std::move(*title);
        tracker.reset();
      }
    }
  });
  signal_change();
  return InputWritten::written;
}

TerminalSession::KeptRead TerminalSession::keep_read(std::string& carry, std::string_view bytes) {
  auto kept = locked([&](TerminalSessionState& state) {
    append_terminal_bytes(state, carry, bytes, false);
    if (state.status == TerminalStatus::starting) state.status = TerminalStatus::running;
    return KeptRead{std::exchange(state.handed_text, {}), state.output_base + state.output.size()};
  });
  // After the lock is let go: a woken reader would otherwise wake only to wait for it.
  signal_change();
  return kept;
}

std::string TerminalSession::flush_output(std::string& carry) {
  return locked([&](TerminalSessionState& state) {
    append_terminal_bytes(state, carry, {}, true);
    return std::exchange(state.handed_text, {});
  });
}

void TerminalSession::mark_reader_finished() {
  locked([](TerminalSessionState& state) {
    state.reader_finished = true;
    finish_terminal_if_done(state);
  });
  signal_change();
}

void TerminalSession::mark_exited(std::optional<std::int32_t> exit_code) {
  std::optional<platform::ConsoleController> closing;
  locked([&](TerminalSessionState& state) {
    // The agent has ended: its configuration files go back before anyone sees it ended.
    state.launch.config_guard.reset();
    state.child_exited = true;
    state.exit_code = exit_code;
    state.pid.reset();
    state.input_writer.reset();
    state.child_killer.reset();
    // Whatever the program left running in its job ends with it.
    if (state.job) static_cast<void>(state.job->terminate());
    closing = std::move(state.console_master);
    state.console_master.reset();
    finish_terminal_if_done(state);
  });
  // Closing the terminal lets the reader take what is waiting and end.
  closing.reset();
  signal_change();
}

void TerminalSession::tear_down() {
  std::optional<platform::ConsoleController> closing;
  locked([&](TerminalSessionState& state) {
    state.torn_down = true;
    // Every failure here is ignored: the session is gone from the registry either way.
    if (state.job) static_cast<void>(state.job->terminate());
    if (state.child_killer) static_cast<void>(state.child_killer->kill());
    state.input_writer.reset();
    // No reader of the output may hold the terminal's reader up any more.
    if (state.output_fan_out) state.output_fan_out->let_go();
    closing = std::move(state.console_master);
    state.console_master.reset();
  });
  // Closing the terminal wakes the reader, so that it ends.
  closing.reset();
  stop_threads();
  // With both threads gone this is the job's last holder: the program is
  // reaped and its process descriptor closed, also for a stopped copy kept
  // for its output.
  std::shared_ptr<platform::JobObject> job;
  locked([&](TerminalSessionState& state) {
    state.child_killer.reset();
    job = std::exchange(state.job, nullptr);
  });
  job.reset();
  signal_change();
}

void TerminalSession::keep_as_stopped() {
  locked([](TerminalSessionState& state) {
    // The agent has ended: its configuration files go back to what they were.
    state.launch.config_guard.reset();
    state.status = TerminalStatus::exited;
    state.exit_code.reset();
    state.pid.reset();
    state.started_pid.reset();
    state.child_exited = true;
    state.reader_finished = true;
  });
  signal_change();
}

OutputLook TerminalSession::look_at_output(std::optional<std::uint64_t> offset, OutputReader reader,
                                           bool may_gather) const {
  return locked(
      [&](const TerminalSessionState& state) { return terminals::look_at_output(state, offset, reader, may_gather); });
}

TerminalOutputSlice TerminalSession::state_without_output() const {
  return locked([](const TerminalSessionState& state) { return terminals::state_without_output(state); });
}

TerminalStatus TerminalSession::shown_status(bool paced) const {
  return locked([&](const TerminalSessionState& state) { return terminals::shown_status(state, paced); });
}

std::optional<std::chrono::steady_clock::time_point> TerminalSession::judgement_owed_at() const {
  return locked([](const TerminalSessionState& state) { return terminals::judgement_owed_at(state); });
}

bool TerminalSession::owed_status_differs() const {
  return locked([](const TerminalSessionState& state) { return terminals::owed_status_differs(state); });
}

std::shared_ptr<OutputFeed> TerminalSession::output_feed() const {
  return locked([](const TerminalSessionState& state) -> std::shared_ptr<OutputFeed> {
    return state.output_fan_out ? state.output_fan_out->find<OutputFeed>() : nullptr;
  });
}

std::shared_ptr<ScreenModel> TerminalSession::screen() const {
  return locked([](const TerminalSessionState& state) { return state.screen; });
}

void TerminalSession::signal_change() {
  {
    // Counted under the lock, so that a waiter between its look and its wait
    // cannot miss the wake.
    std::lock_guard lock(mutex_);
    ++changes_;
  }
  changed_.notify_all();
}

std::uint64_t TerminalSession::change_count() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

bool TerminalSession::wait_for_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return changes_ != seen; });
}

bool TerminalSession::start_thread(std::string_view name, std::move_only_function<void(std::stop_token)> body) {
  if (torn_down()) return false;
  return threads_.start(name, std::move(body));
}

void TerminalSession::stop_threads() { threads_.stop(); }

}  // namespace brindlemoor::terminals
