#pragma once
// The conversation with one Codex application server: the program in a job
// of its own, spoken to through the JSON-RPC peer, one message a line, over
// its standard input and output. A reader thread feeds the peer line by
// line, so that the answers to calls reach their waiters, and hands every
// other message to the owner's handler in the order the server wrote them;
// a second one drains standard error, counting it. Both also watch the
// child's exit, so that a descendant left holding a pipe never keeps a wait
// open.

#include <atomic>
#include <chrono>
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
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "jsonrpc/peer.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/owned_thread.hpp"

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

// A whole message of the server: a notification, a request (answered through
// CodexConnection::answer) or the answer to a request sent without waiting.
using CodexIncoming = std::variant<nlohmann::json, CodexLineFailure, CodexOutputEnd>;
// Runs on the reader thread, in the order the server wrote.
using CodexIncomingHandler = std::function<void(CodexIncoming)>;

struct CodexStartFailure {};
enum class CodexWriteFailure : std::uint8_t { input_closed, unserialisable, too_long, write_failed };
enum class CodexCallFailure : std::uint8_t { not_written, error_answer, ended, timed_out, stopped };

class CodexConnection {
 public:
  using Clock = jsonrpc::Clock;

  static std::expected<std::unique_ptr<CodexConnection>, CodexStartFailure> start(const CodexServerLaunch& launch,
                                                                                  CodexIncomingHandler on_message);
  CodexConnection(const CodexConnection&) = delete;
  CodexConnection& operator=(const CodexConnection&) = delete;
  ~CodexConnection();

  // Waits for the answer until the deadline passes or `stop` is requested.
  std::expected<nlohmann::json, CodexCallFailure> call(std::string_view method, nlohmann::json params,
                                                       Clock::time_point deadline, std::stop_token stop = {});
  // Returns once written: the answer reaches the handler.
  std::expected<void, CodexWriteFailure> send_request(std::string_view method, nlohmann::json params);
  std::expected<void, CodexWriteFailure> notify(std::string_view method, nlohmann::json params);
  // Answers the server's request `request_id` that reached the handler; each once.
  std::expected<void, CodexWriteFailure> answer(const nlohmann::json& request_id, nlohmann::json result);

  // A message as it is; a request among them goes out under the next number
  // and its answer is kept for wait_answer under the message's own id.
  std::expected<void, CodexWriteFailure> write(const nlohmann::json& message);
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
  CodexConnection(platform::JobObject job, platform::UniqueFd input, CodexIncomingHandler on_message,
                  std::optional<std::size_t> output_byte_limit);
  jsonrpc::PeerOptions peer_options();
  std::expected<void, std::string> write_bytes(std::string_view bytes);
  std::expected<void, CodexWriteFailure> checked_write(const nlohmann::json& message);
  void read_output(platform::UniqueFd output, platform::UniqueFd exit_watch);
  void take_line(std::string_view line);
  void deliver(CodexIncoming incoming);

  platform::JobObject job_;
  CodexIncomingHandler on_message_;
  const std::optional<std::size_t> output_byte_limit_;

  std::mutex write_mutex_;
  platform::UniqueFd input_;  // guarded by write_mutex_

  std::mutex routes_mutex_;
  std::map<std::string, jsonrpc::Responder> server_requests_;  // by id text; guarded by routes_mutex_
  std::map<std::uint64_t, jsonrpc::PendingCall> written_;      // by the writer's id; guarded by routes_mutex_

  // The message the reader is feeding the peer, for the peer's handlers.
  const nlohmann::json* feeding_ = nullptr;
  std::atomic<std::uint64_t> error_bytes_{0};
  bool stopped_ = false;
  jsonrpc::Peer peer_;
  // Neither looks at a stop token: the child's exit or the job's end ends them.
  support::OwnedThread output_reader_;
  support::OwnedThread error_reader_;
};

}  // namespace brindlemoor::agents
