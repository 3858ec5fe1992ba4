#include "terminals/sessions/terminal_session.hpp"

#include "support/text/utf8.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <array>

namespace brindlemoor::terminals {
namespace {

constexpr std::array<std::string_view, 5> terminal_status_words = {"starting", "waiting-input", "running", "exited",
                                                                   "unavailable"};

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

support::Uuid TerminalSession::instance() const {
  return locked([](const TerminalSessionState& state) { return state.instance_id; });
}

std::string TerminalSession::terminal_id() const {
  return locked([](const TerminalSessionState& state) { return state.launch.terminal_id; });
}

std::optional<std::string> TerminalSession::agent_session_id() const {
  return locked([](const TerminalSessionState& state) { return state.launch.agent_session_id; });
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

std::shared_ptr<platform::JobObject> TerminalSession::job() const {
  return locked([](const TerminalSessionState& state) { return state.job; });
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
  if (locked([](const TerminalSessionState& state) { return state.torn_down; })) return false;
  return threads_.start(name, std::move(body));
}

void TerminalSession::stop_threads() { threads_.stop(); }

}  // namespace brindlemoor::terminals
