#pragma once
// One running (or stopped) terminal: its state behind a lock of its own, the
// threads that serve it, and the copy of it that everyone else gets.

#include "platform/process/job_object.hpp"
#include "platform/pty/pseudo_console.hpp"
#include "support/json/tag.hpp"
#include "support/random/uuid.hpp"
#include "support/threads/owned_threads.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/output/control_strings.hpp"
#include "terminals/output/kept_output.hpp"
#include "terminals/output/output_fan_out.hpp"
#include "terminals/output/prompt_title.hpp"
#include "terminals/output/screen_model.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemoor::terminals {

enum class TerminalStatus : std::uint8_t { starting, waiting_input, running, exited, unavailable };

// "starting", "waiting-input", "running", "exited", "unavailable".
std::string_view terminal_status_text(TerminalStatus status);
std::span<const std::string_view> enum_names(support::Tag<TerminalStatus>);

// Below "exited".
inline bool is_live_status(TerminalStatus status) { return status < TerminalStatus::exited; }

// The terminal's input, shared by whoever writes to it under its own lock.
struct SharedWriter {
  explicit SharedWriter(platform::ConsoleWriter console_writer) : writer(std::move(console_writer)) {}
  std::mutex mutex;
  platform::ConsoleWriter writer;
};

// What a session holds; every field is guarded by the session's lock.
struct TerminalSessionState {
  // The request it was started from; its `name` and `agent_session_id` are
  // the session's current ones.
  TerminalLaunchRequest launch;
  // The kept output, at most 80,000 bytes after each append.
  KeptOutput output;
  // Absolute offset of the first byte of `output`.
  std::uint64_t output_base = 0;
  // Everyone else who reads the output as it arrives (the window's pace, the
  // follower's feed), fixed before the reader starts; none for a session
  // that was never started. `handed_text` holds what was decoded since the
  // reader last handed over, for those who take the text.
  std::shared_ptr<const OutputFanOut> output_fan_out;
  std::string handed_text;
  // The screen the output draws, of the terminal's size, where the prompts
  // that wait for the user are read. It takes each piece with the kept
  // output, so that whoever finds output here finds it on the screen; it
  // keeps its own lock and draws when looked at. The pointer is the session
  // lock's.
  std::shared_ptr<ScreenModel> screen = std::make_shared<ScreenModel>();
  // Absolute output offset at the last submitted input line.
  std::uint64_t submit_offset = 0;
  std::optional<PromptTitleTracker> prompt_title_tracker;
  TitleCapture title_capture;
  bool title_after_escape = false;
  PendingAgentSessionId pending_agent_session_id;
  // Announced titles do not rename this terminal.
  bool keep_name = false;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint32_t> pid;
  // The process id the program started with, kept after it has ended (a
  // program may end before anyone asks); none for a stopped copy.
  std::optional<std::uint32_t> started_pid;
  // Tells this start of the terminal id apart from any later one.
  support::Uuid instance_id;
  std::shared_ptr<SharedWriter> input_writer;
  std::optional<platform::ConsoleController> console_master;
  std::optional<platform::ConsoleChildKiller> child_killer;
  // The job the program runs in; ended at exit and teardown, closed (and the
  // program reaped) when the last holder lets go.
  std::shared_ptr<platform::JobObject> job;
  // Set by the teardown: no thread of the session starts after it.
  bool torn_down = false;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool codex_update_available = false;
  bool has_user_input = false;
  bool typed_since_submit = false;
  bool child_exited = false;
  bool reader_finished = false;
  // "running" from the first read on, while the program runs; whether it
  // waits for input is worked out when asked (shown_status).
  TerminalStatus status = TerminalStatus::starting;
};

// A copy of a session for the front end, the desktop snapshot and transcripts.
struct TerminalSnapshot {
  std::string id;
  std::string workspace_id;
  std::string tab_id;
  std::string name;
  std::string kind;
  std::string profile_id;
  std::string output;
  std::optional<std::string> agent_session_id;
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint32_t> pid;
  bool codex_update_available = false;
  bool has_user_input = false;
  TerminalStatus status = TerminalStatus::starting;

  bool operator==(const TerminalSnapshot&) const = default;
};

// The output an agent-run terminal shows in the desktop snapshot, in bytes.
inline constexpr std::size_t desktop_output_limit = 16'000;

// The last `limit` bytes of the output at most, starting on a character;
// every other field copied.
TerminalSnapshot make_terminal_snapshot(const TerminalSessionState& session, std::size_t limit);

// The workspace keys of terminals outside any workspace.
inline constexpr std::string_view global_terminal_key = "global-terminal";
inline constexpr std::string_view agent_run_key_prefix = "agent-run:";
inline constexpr std::string_view agent_run_preview_key_prefix = "agent-run-preview:";

// The key is "global-terminal", or begins with "agent-run:" or "agent-run-preview:".
bool is_global_or_agent_run_key(std::string_view workspace_key);
// The key begins with "agent-run:" or "agent-run-preview:".
bool is_agent_run_key(std::string_view workspace_key);

// A live status in a workspace's own terminal (not global, not an agent run).
bool is_running_workspace_session(const TerminalSessionState& session);

// One start of a terminal, shared by the registry, its two threads and
// whoever waits for its output. Lock order: the registry's mutex, then a
// session's lock, never the reverse, and never two sessions' locks at once.
class TerminalSession {
 public:
  TerminalSession() = default;
  explicit TerminalSession(TerminalSessionState state) : state_(std::move(state)) {}
  ~TerminalSession();  // stop_threads()

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Runs `body` with the state under the session's lock.
  template <class Body>
  decltype(auto) locked(Body&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<Body>(body)(state_);
  }
  template <class Body>
  decltype(auto) locked(Body&& body) const {
    std::lock_guard lock(mutex_);
    return std::forward<Body>(body)(std::as_const(state_));
  }

  support::Uuid instance() const;
  std::string terminal_id() const;
  std::optional<std::string> agent_session_id() const;
  // The last `limit` bytes of the output at most, every other field copied.
  TerminalSnapshot snapshot(std::size_t limit) const;
  // A live status in a workspace's own terminal (not global, not an agent run).
  bool runs_in_workspace() const;
  std::string workspace_key() const;
  // The job its program runs in, none once torn down.
  std::shared_ptr<platform::JobObject> job() const;
  void set_agent_session_id(std::string agent_session_id);
  // Whether the user typed in it; none once it names a conversation.
  std::optional<bool> typed_before_conversation() const;
  // Gives it the conversation unless it names one already; then its snapshot
  // (the last `limit` bytes of output at most), else none.
  std::optional<TerminalSnapshot> take_conversation(const std::string& agent_session_id, std::size_t limit);

  // Counts this session's changes (output, input, exit, teardown) and wakes
  // whoever waits for one; called with the session's lock let go.
  void signal_change();
  std::uint64_t change_count() const;
  // Sleeps until a change after `seen` or the deadline; false at the deadline.
  bool wait_for_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;

  // Runs `body` on a thread of the session's own, named `name`; false once
  // the session was torn down or no thread can be made.
  bool start_thread(std::string_view name, std::move_only_function<void(std::stop_token)> body);
  // Returns once every thread of the session has ended.
  void stop_threads();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  TerminalSessionState state_;
  support::OwnedThreads threads_;
};

}  // namespace brindlemoor::terminals
