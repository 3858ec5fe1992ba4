#pragma once
// The agent process of one turn of a per-turn agent (Claude Code, OpenCode or
// a generic command-line agent): a child in a job of its own with standard
// input on /dev/null, a pump that turns its standard output into provider
// events on a channel, and a drain of its standard error (for Claude Code
// the drain keeps the last 16,384 bytes, for the failure message).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "agent_output/provider_event.hpp"
#include "agents/guarded_config_files.hpp"
#include "agents/mcp_server_entry.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"
#include "records/agent_kind.hpp"
#include "support/channel.hpp"

namespace brindlemoor::thread_runtime {

enum class TurnFamily : std::uint8_t { claude, opencode, generic };

// The family of an agent run one process per turn; none for the others.
std::optional<TurnFamily> turn_family(agents::AgentKind kind);

inline constexpr std::size_t claude_error_tail_bytes = 16'384;

// A line that gave no event. Claude Code's reader ends after any of them;
// the others skip an unreadable line and end only at a reader failure.
enum class TurnOutputFailure : std::uint8_t { line_too_long, read_failed, invalid_json, invalid_text };

struct TurnOutput {
  std::optional<std::string> session_id;  // as the line named it (OpenCode, generic)
  agent_output::ProviderEvent event;
};

using TurnMessage = std::variant<TurnOutput, TurnOutputFailure>;
using TurnMessageChannel = support::Channel<TurnMessage>;

// The last bytes of Claude Code's standard error, shared by its drain and
// the runtime.
class StandardErrorTail {
 public:
  void append(std::string_view bytes);
  std::string bytes() const;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// What a turn starts: the program, its arguments after argv[0], where, and
// the variables set over the inherited environment.
struct TurnLaunch {
  TurnFamily family = TurnFamily::generic;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;
  agents::EnvironmentMap environment;
  // The configuration files written for the turn, restored at its release.
  std::optional<agents::ConfigFileGuard> config_guard;
};

struct TurnStartFailure {};

class ThreadTurnProcess {
 public:
  ThreadTurnProcess(const ThreadTurnProcess&) = delete;
  ThreadTurnProcess& operator=(const ThreadTurnProcess&) = delete;
  ~ThreadTurnProcess();

  // Starts the launch from the calling thread, which must outlive the child.
  // The configuration guard moves into the process, also when the start
  // fails (and is then released).
  static std::expected<std::unique_ptr<ThreadTurnProcess>, TurnStartFailure> start(TurnLaunch launch);

  TurnMessageChannel::Receiver& messages() { return messages_; }
  pid_t process_id() const { return job_.process_id(); }

  // Whether the pumps have taken in everything the child's streams held:
  // nothing waits to be read and each pump waits for more. Once the child
  // has exited, what it wrote is then all on the channel (and, for Claude
  // Code, in the kept standard error).
  bool output_caught_up() const;
  // Whether Claude Code's kept standard error holds all the stream held (as
  // above); always for the other families.
  bool error_tail_complete() const;

  // Without waiting: the exit code once the child has ended.
  std::expected<std::optional<std::int32_t>, std::error_code> poll_exit();

  // Ends the process tree now. Claude Code and generic agents are ended only
  // while running and waited for; OpenCode's is ended without either.
  void stop();

  // Ends what is left, waits, joins both pumps, closes the job and releases
  // the configuration guard. Idempotent.
  void release();

  // Claude Code's kept standard error; empty for the other families.
  std::string error_tail() const;

 private:
  ThreadTurnProcess(TurnFamily family, platform::JobObject job, platform::UniqueFd output,
                    TurnMessageChannel::Receiver messages, std::shared_ptr<StandardErrorTail> tail);

  TurnFamily family_;
  platform::JobObject job_;
  // Read by the pumps; kept here so that their progress can be judged, and
  // closed only after they are joined. Standard error is kept for Claude Code
  // alone, whose failure text it gives.
  platform::UniqueFd output_;
  std::atomic<bool> output_waiting_{false};
  platform::UniqueFd errors_;
  std::atomic<bool> errors_waiting_{false};
  TurnMessageChannel::Receiver messages_;
  std::shared_ptr<StandardErrorTail> tail_;
  std::thread output_pump_;
  std::thread error_pump_;
  std::optional<agents::ConfigFileGuard> config_guard_;
  bool released_ = false;
};

}  // namespace brindlemoor::thread_runtime
