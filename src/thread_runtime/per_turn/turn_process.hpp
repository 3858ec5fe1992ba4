#pragma once
// The agent process of one turn of a per-turn agent (Claude Code, OpenCode or
// a generic command-line agent): a child in a job of its own with standard
// input on /dev/null, a pump that turns its standard output into provider
// events on a channel, and a drain of its standard error that keeps its last
// bytes, masked, for the failure message (16,384 for Claude Code, 4,096 for
// the others).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "agent_output/provider_event.hpp"
#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "platform/process/job_object.hpp"
#include "records/agent_kind.hpp"
#include "support/threads/channel.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::thread_runtime {

enum class TurnFamily : std::uint8_t { claude, opencode, generic };

// The family of an agent run one process per turn; none for the others.
std::optional<TurnFamily> turn_family(agents::AgentKind kind);

inline constexpr std::size_t claude_error_tail_bytes = 16'384;
inline constexpr std::size_t agent_error_tail_bytes = 4'096;

// A line that gave no event. Claude Code's reader ends after any of them;
// the others skip an unreadable line and end only at a reader failure.
enum class TurnOutputFailure : std::uint8_t { line_too_long, read_failed, invalid_json, invalid_text };

struct TurnOutput {
  std::optional<std::string> session_id;  // as the line named it (OpenCode, generic)
  agent_output::ProviderEvent event;
};

using TurnMessage = std::variant<TurnOutput, TurnOutputFailure>;
using TurnMessageChannel = support::Channel<TurnMessage>;

// The messages waiting to be taken before the agent's output is read on.
inline constexpr std::size_t turn_message_channel_capacity = 256;

// The last bytes of an agent's standard error, shared by its drain and the
// runtime.
class StandardErrorTail {
 public:
  explicit StandardErrorTail(std::size_t limit) : limit_(limit) {}
  void append(std::string_view bytes);
  std::string bytes() const;

 private:
  const std::size_t limit_;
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
  // fails (and is then released). `on_change`, when given, runs on a pump's
  // thread after each message, when the messages close and when the child
  // exits, so that the owner can sleep until one of them happens.
  static std::expected<std::unique_ptr<ThreadTurnProcess>, TurnStartFailure> start(
      TurnLaunch launch, std::function<void()> on_change = {});

  // Closes once the output pump has taken the stream to its end.
  TurnMessageChannel::Receiver& messages() { return messages_; }
  pid_t process_id() const { return job_.process_id(); }

  // Without waiting: the exit code once the child has ended.
  std::expected<std::optional<std::int32_t>, std::error_code> poll_exit();

  // Ends the process tree now. Claude Code and generic agents are ended only
  // while running and waited for; OpenCode's is ended without either.
  void stop();

  // Kills whatever the exited child left running, without waiting: its pipes
  // then close, and the pumps end once they have read what the pipes hold.
  void end_leftovers();

  // Ends what is left, waits, joins both pumps, closes the job and releases
  // the configuration guard. The messages queued stay; the pump takes no
  // more. Idempotent.
  void release();

  // The kept standard error, masked; all of it once released.
  std::string error_tail() const;

 private:
  ThreadTurnProcess(TurnFamily family, platform::JobObject job, TurnMessageChannel::Receiver messages,
                    std::shared_ptr<StandardErrorTail> tail);

  TurnFamily family_;
  platform::JobObject job_;
  TurnMessageChannel::Receiver messages_;
  std::shared_ptr<StandardErrorTail> tail_;
  // Each owns its end of a pipe; both are joined before the job's guard goes.
  // Neither looks at a stop token: closing the job ends their pipes.
  support::OwnedThread output_pump_;
  support::OwnedThread error_pump_;
  std::optional<agents::ConfigFileGuard> config_guard_;
  bool released_ = false;
};

}  // namespace brindlemoor::thread_runtime
