#pragma once
// One running (or stopped) terminal as the registry keeps it, and the copy of
// it that everyone else gets.

#include "platform/process/job_object.hpp"
#include "platform/pty/pseudo_console.hpp"
#include "support/owned_thread.hpp"
#include "support/tag.hpp"
#include "support/uuid.hpp"
#include "terminals/kept_output.hpp"
#include "terminals/launch_request.hpp"
#include "terminals/output_fan_out.hpp"
#include "terminals/prompt_title.hpp"
#include "terminals/screen_model.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace brindlemoor::terminals {

enum class TerminalStatus : std::uint8_t { starting, waiting_input, running, exited, unavailable };

// "starting", "waiting-input", "running", "exited", "unavailable".
std::string_view terminal_status_text(TerminalStatus status);
std::span<const std::string_view> enum_names(support::Tag<TerminalStatus>);

// Below "exited".
inline bool is_live_status(TerminalStatus status) { return status < TerminalStatus::exited; }

// What the output side makes of control strings: off (not followed), idle,
// or collecting the payload of an open OSC string.
struct TitleCapture {
  enum class State : std::uint8_t { off, idle, collecting };
  State state = State::off;
  std::string payload;
};

// An agent session id announced by the output and not yet applied.
struct PendingAgentSessionId {
  enum class Kind : std::uint8_t { none, clear, text };
  Kind kind = Kind::none;
  std::string text;
};

// A session's thread, joined when the session lets go of it. A session is
// dropped only after its teardown (terminate_terminal_session) has ended its
// program and closed its terminal, so the join returns promptly.
using support::OwnedThread;

// The terminal's input, shared by whoever writes to it under its own lock.
struct SharedWriter {
  explicit SharedWriter(platform::ConsoleWriter console_writer) : writer(std::move(console_writer)) {}
  std::mutex mutex;
  platform::ConsoleWriter writer;
};

// Every field is guarded by the registry's mutex.
struct TerminalSession {
  // The request it was started from; its `name` and `agent_session_id` are
  // the session's current ones.
  TerminalLaunchRequest launch;
  // The kept output, at most 80,000 bytes after each append.
  KeptOutput output;
  // Absolute offset of the first byte of `output`.
  std::uint64_t output_base = 0;
  // Everyone else who reads the output as it arrives (the screen, the
  // window's pace, the follower's feed), fixed before the reader starts; none
  // for a session that was never started. `handed_text` holds what was
  // decoded since the reader last handed over.
  std::shared_ptr<const OutputFanOut> output_fan_out;
  std::string handed_text;
  // The screen the output draws, of the terminal's size, where the prompts
  // that wait for the user are read; it keeps its own lock and is drawn
  // outside the registry's. The pointer is the registry mutex's.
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
  OwnedThread reader_thread;
  OwnedThread exit_watcher_thread;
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
TerminalSnapshot make_terminal_snapshot(const TerminalSession& session, std::size_t limit);

// The workspace keys of terminals outside any workspace.
inline constexpr std::string_view global_terminal_key = "global-terminal";
inline constexpr std::string_view agent_run_key_prefix = "agent-run:";
inline constexpr std::string_view agent_run_preview_key_prefix = "agent-run-preview:";

// The key is "global-terminal", or begins with "agent-run:" or "agent-run-preview:".
bool is_global_or_agent_run_key(std::string_view workspace_key);
// The key begins with "agent-run:" or "agent-run-preview:".
bool is_agent_run_key(std::string_view workspace_key);

// A live status in a workspace's own terminal (not global, not an agent run).
bool is_running_workspace_session(const TerminalSession& session);

}  // namespace brindlemoor::terminals
