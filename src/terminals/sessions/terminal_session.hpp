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

class OutputFeed;
class ViewerPace;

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

// Which start of a terminal id runs and the process id its program started with.
struct TerminalStart {
  support::Uuid instance;
  std::uint32_t pid = 0;
};

// How a new session follows titles: whether it gets a prompt-title tracker,
// whether its output is watched for control strings, whether it keeps its name.
struct TerminalNameRules {
  bool prompt_title_tracker = false;
  bool capture_titles = false;
  bool keep_name = false;
};

// What a start hands its session once the program runs in its terminal.
struct SessionStart {
  TerminalLaunchRequest launch;
  TerminalNameRules name_rules;
  std::uint32_t pid = 0;
  platform::ConsoleWriter writer;
  platform::ConsoleController console_master;
  platform::ConsoleChildKiller child_killer;
  std::shared_ptr<platform::JobObject> job;
  // Everyone else who reads the output as it arrives.
  std::shared_ptr<const OutputFanOut> output_fan_out;
  // Absolute offset of the first byte of the restored output.
  std::uint64_t output_base = 0;
};

// What a piece of input does to its terminal, read off it by the writer.
struct InputEffects {
  // It holds Ctrl+C, LF or CR: what the screen shows now was there before it.
  bool interrupts_or_submits = false;
  // It holds a character that shows.
  bool shows_text = false;
  // It holds a line end.
  bool submits_line = false;
};

enum class InputWritten : std::uint8_t { not_live, failed, written };

struct TerminalOutputSlice {
  std::string data;
  // `data` is the whole kept output rather than the continuation asked for.
  bool reset = false;
  // Where the next read continues: the end of the kept output.
  std::uint64_t offset = 0;
  std::optional<std::string> name;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
  TerminalStatus status = TerminalStatus::exited;
};

// Who reads the output: the window that shows the terminal is paced
// (ViewerPace), any other reader is not.
enum class OutputReader : std::uint8_t { any, viewer };

// One look at the output for an answer being made.
struct OutputLook {
  TerminalOutputSlice slice;  // empty while gathering
  // The window's pace when the window's answer should gather more output
  // first (ViewerPace::worth_gathering); the window is then not marked as
  // having taken any output.
  std::shared_ptr<ViewerPace> gathering;
};

// One start of a terminal, shared by the registry, its two threads and
// whoever waits for its output. Its state is read and changed only through
// the operations below, each under one taking of the session's lock, so
// that what one of them looks at and changes stays one step. Lock order:
// the registry's mutex, then a session's lock, never the reverse, and never
// two sessions' locks at once; a session's writer lock comes before both.
class TerminalSession {
 public:
  TerminalSession() = default;
  explicit TerminalSession(TerminalSessionState state) : state_(std::move(state)) {}
  ~TerminalSession();  // stop_threads()

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Fills in the session of a start whose program runs; before its reader starts.
  void begin(SessionStart start);

  support::Uuid instance() const;
  // The instance and the process id the program started with; none for a stopped copy.
  std::optional<TerminalStart> start() const;
  std::string terminal_id() const;
  std::string kind() const;
  std::optional<std::string> agent_session_id() const;
  // The program's process id while it runs.
  std::optional<std::uint32_t> pid() const;
  std::pair<std::uint16_t, std::uint16_t> size() const;
  // Where the output ends, as an absolute offset.
  std::uint64_t output_end() const;
  // The last `limit` bytes of the output at most, every other field copied.
  TerminalSnapshot snapshot(std::size_t limit) const;
  // A live status in a workspace's own terminal (not global, not an agent run).
  bool runs_in_workspace() const;
  std::string workspace_key() const;
  // Another terminal of the snapshot's kind in the snapshot's workspace.
  bool is_other_of_kind(const TerminalSnapshot& snapshot) const;
  // The job its program runs in, none once torn down.
  std::shared_ptr<platform::JobObject> job() const;
  bool torn_down() const;
  void set_agent_session_id(std::string agent_session_id);
  // Whether the user typed in it; none once it names a conversation.
  std::optional<bool> typed_before_conversation() const;
  // Gives it the conversation unless it names one already; then its snapshot
  // (the last `limit` bytes of output at most), else none.
  std::optional<TerminalSnapshot> take_conversation(const std::string& agent_session_id, std::size_t limit);

  // A name the user gave it, which sticks: it no longer names itself from the
  // first prompt typed nor from the titles its program announces. Wakes the
  // output waiters.
  void rename(const std::string& name);
  // Stores the size and resizes the pseudo terminal (a stopped copy has
  // none); false when the resize fails, the size stored all the same. Wakes
  // the output waiters on success.
  bool resize(std::uint16_t cols, std::uint16_t rows);
  // Writes the data to a live terminal's program, following the first
  // prompt typed for the terminal's name; not_live for an ended or stopped
  // one. A slow pipe holds only this terminal's writer lock, never the
  // session's. Wakes the output waiters once written.
  InputWritten write_input(std::string_view data, InputEffects effects);

  // The reader's side: keeps a read of raw bytes (through `carry`, which
  // keeps a character cut by the read's end) and gives the text to hand to
  // the fan-out's subscribers and where the output ends now. Wakes the
  // output waiters.
  struct KeptRead {
    std::string handed;
    std::uint64_t end = 0;
  };
  KeptRead keep_read(std::string& carry, std::string_view bytes);
  // The output has ended: keeps what `carry` still holds and gives the
  // text to hand over.
  std::string flush_output(std::string& carry);
  // The reader has handed the last of the output over. Wakes the output waiters.
  void mark_reader_finished();
  // The program has ended with `exit_code`: the rest of its job ends and the
  // terminal closes, so that the reader reaches the end. Wakes the output waiters.
  void mark_exited(std::optional<std::int32_t> exit_code);
  // Ends the job, closes the terminal, waits for both threads and wakes
  // whoever waits on the session.
  void tear_down();
  // What a torn-down session keeps to show as stopped: its output, no
  // process, no exit code. Wakes the output waiters.
  void keep_as_stopped();

  // The output after the absolute offset with the stored status; a look
  // for the window marks it as caught up unless the window is to gather
  // more first, which only one that may wait does.
  OutputLook look_at_output(std::optional<std::uint64_t> offset, OutputReader reader, bool may_gather) const;
  // The state without any output, continuing at its end, the status read
  // off the screen.
  TerminalOutputSlice state_without_output() const;
  // The status shown (shown_status); `paced`: for the window, at the screen's pace.
  TerminalStatus shown_status(bool paced) const;
  // When a window was answered a status its screen's pace left standing,
  // the judgement owed then falls due; none unless running.
  std::optional<std::chrono::steady_clock::time_point> judgement_owed_at() const;
  // A running terminal whose owed judgement differs from the status answered.
  bool owed_status_differs() const;
  // The follower's feed, when its output is followed.
  std::shared_ptr<OutputFeed> output_feed() const;
  std::shared_ptr<ScreenModel> screen() const;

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
  // Tests set up and read states that no operation makes.
  friend struct TerminalSessionTestAccess;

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

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  TerminalSessionState state_;
  support::OwnedThreads threads_;
};

}  // namespace brindlemoor::terminals
