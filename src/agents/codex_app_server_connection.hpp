#pragma once
// The conversation with one Codex application server: the program in a job
// of its own, JSON-RPC one message a line over its standard input and
// output. A reader thread hands the answer to each awaited request to its
// waiter and every other message to the owner's handler; a second one drains
// standard error, counting it. Both also watch the child's exit, so that a
// descendant left holding a pipe never keeps a wait open.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"

namespace brindlemoor::agents {

// The longest message either side may send, in compact JSON without its line
// feed.
inline constexpr std::size_t codex_message_byte_limit = 1'048'576;

struct CodexServerLaunch {
  std::filesystem::path program;  // absolute; no search happens
  std::vector<std::string> arguments;  // after the program's own name
  std::filesystem::path folder;
  // On top of this process's environment, unless it is the whole of it.
  std::vector<std::pair<std::string, std::string>> environment;
  bool environment_is_complete = false;
  // Standard output past this many bytes in all ends the conversation.
  std::optional<std::size_t> output_byte_limit;
};

// A line that gave no message: the reader's failure, or no JSON value.
enum class CodexLineFailure : std::uint8_t { line_too_long, read_failed, unreadable };
// The output has ended; nothing follows.
struct CodexOutputEnd {};

using CodexIncoming = std::variant<nlohmann::json, CodexLineFailure, CodexOutputEnd>;
// Runs on the reader thread, in the order the server wrote.
using CodexIncomingHandler = std::function<void(CodexIncoming)>;

struct CodexStartFailure {};
enum class CodexWriteFailure : std::uint8_t { input_closed, unserialisable, too_long, write_failed };
enum class CodexCallFailure : std::uint8_t { not_written, error_answer, ended, timed_out, stopped };

class CodexConnection {
 public:
  using Clock = std::chrono::steady_clock;

  static std::expected<std::unique_ptr<CodexConnection>, CodexStartFailure> start(const CodexServerLaunch& launch,
                                                                                  CodexIncomingHandler on_message);
  CodexConnection(const CodexConnection&) = delete;
  CodexConnection& operator=(const CodexConnection&) = delete;
  ~CodexConnection();

  std::uint64_t next_request_id();

  // The compact message and a line feed. When `awaited` names the message's
  // id, its answer is kept for wait_answer instead of reaching the handler.
  std::expected<void, CodexWriteFailure> write(const nlohmann::json& message,
                                               std::optional<std::uint64_t> awaited = std::nullopt);

  // The result of the awaited request `id`, once it comes, the output ends,
  // the deadline passes or `stop` is requested. Each answer is taken once.
  std::expected<nlohmann::json, CodexCallFailure> wait_answer(std::uint64_t id, Clock::time_point deadline,
                                                              std::stop_token stop = {});

  pid_t process_id() const { return job_.process_id(); }
  // Bytes the server wrote to standard error; all of them once stopped.
  std::uint64_t error_output_bytes() const { return error_bytes_.load(); }

  // Kills the child's tree without waiting, which ends the output and every
  // wait. Safe from another thread until the owner stops the connection.
  void terminate();

  // Closes standard input, ends the job unless the child has exited, reaps
  // it and joins both readers. Idempotent.
  void stop();

 private:
  using Answer = std::expected<nlohmann::json, CodexCallFailure>;

  CodexConnection(platform::JobObject job, platform::UniqueFd input, CodexIncomingHandler on_message,
                  std::optional<std::size_t> output_byte_limit);
  void read_output(platform::UniqueFd output, platform::UniqueFd exit_watch);
  void take_line(std::string_view line);
  // True when the message answered an awaited request.
  bool settle(const nlohmann::json& message);
  void end_output();

  platform::JobObject job_;
  CodexIncomingHandler on_message_;
  const std::optional<std::size_t> output_byte_limit_;

  std::mutex write_mutex_;
  platform::UniqueFd input_;  // guarded by write_mutex_

  std::mutex answers_mutex_;
  std::condition_variable_any answered_;
  std::map<std::uint64_t, std::optional<Answer>> awaited_;  // guarded by answers_mutex_
  bool output_ended_ = false;                               // guarded by answers_mutex_

  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<std::uint64_t> error_bytes_{0};
  bool stopped_ = false;
  // Neither looks at a stop token: the child's exit or the job's end ends them.
  std::jthread output_reader_;
  std::jthread error_reader_;
};

}  // namespace brindlemoor::agents
