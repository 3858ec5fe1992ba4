#pragma once
// The one client of the Codex application server, for everything that asks
// Codex something: a workspace thread's turns, the usage limits and the
// model list. It starts the server, greets it once under the one client name
// and version, and offers a typed call for each question. Requests are
// numbered from 1 in the order they are written.
//
// With turn events on, the server's notifications, its requests (approvals)
// and the answers to requests not waited for reach messages() as provider
// events; without, they are dropped. While codex_message_channel_capacity of
// them wait untaken, the server's output is not read on, except while a call
// waits for its answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"
#include "agents/codex/codex_app_server_connection.hpp"
#include "support/threads/channel.hpp"

namespace brindlemoor::agents {

using CodexMessage = std::variant<agent_output::ProviderEvent, CodexLineFailure>;
using CodexMessageChannel = support::Channel<CodexMessage>;

// The server's messages waiting to be taken before its output is read on.
inline constexpr std::size_t codex_message_channel_capacity = 256;

struct CodexClientOptions {
  bool turn_events = false;
  // The model probe's initialized notification carries its method and
  // params alone.
  bool bare_initialized_notification = false;
};

class CodexAppServer {
 public:
  using Clock = CodexConnection::Clock;

  static std::expected<std::unique_ptr<CodexAppServer>, CodexStartFailure> start(const CodexServerLaunch& launch,
                                                                                 CodexClientOptions options = {});
  CodexAppServer(const CodexAppServer&) = delete;
  CodexAppServer& operator=(const CodexAppServer&) = delete;
  ~CodexAppServer();

  // `initialize`, its answer, then `initialized`. Only the first call
  // greets; a later one returns the first one's outcome.
  std::expected<nlohmann::json, CodexCallFailure> initialize(Clock::time_point deadline, std::stop_token stop = {});

  std::expected<nlohmann::json, CodexCallFailure> start_thread(nlohmann::json params, Clock::time_point deadline,
                                                               std::stop_token stop = {});
  std::expected<nlohmann::json, CodexCallFailure> resume_thread(nlohmann::json params, Clock::time_point deadline,
                                                                std::stop_token stop = {});
  // Not waited for: the answer, which names the turn, comes as a message.
  std::expected<void, CodexWriteFailure> start_turn(nlohmann::json params);
  std::expected<void, CodexWriteFailure> interrupt_turn(std::string_view thread_id, std::string_view turn_id);
  // `request_id` exactly as Codex sent it; `decision` in Codex's words.
  std::expected<void, CodexWriteFailure> answer_approval(const nlohmann::json& request_id, std::string_view decision);

  std::expected<nlohmann::json, CodexCallFailure> read_rate_limits(Clock::time_point deadline);
  // One page of the model list from `cursor` (null for the first).
  std::expected<nlohmann::json, CodexCallFailure> list_models(const nlohmann::json& cursor,
                                                              Clock::time_point deadline);

  // A message as it is; a request among them goes out under the next number
  // and its answer is kept for wait_response under the message's own id.
  std::expected<void, CodexWriteFailure> write(const nlohmann::json& message);
  std::expected<nlohmann::json, CodexCallFailure> wait_response(std::uint64_t id, Clock::time_point deadline,
                                                                std::stop_token stop = {});

  // Closed once the server's output has ended; empty without turn events.
  CodexMessageChannel::Receiver& messages() { return messages_; }
  pid_t process_id() const { return connection_->process_id(); }
  std::uint64_t error_output_bytes() const { return connection_->error_output_bytes(); }

  // See CodexConnection.
  void terminate() { connection_->terminate(); }
  // The messages queued stay to be taken; the reader, which may wait for
  // room, takes no more and is joined.
  void stop();

 private:
  CodexAppServer(std::unique_ptr<CodexConnection> connection, CodexMessageChannel::Receiver messages,
                 CodexClientOptions options);
  // The answer comes after whatever the server wrote before it, which is
  // kept meanwhile however much it is: a reader stopped by a full channel
  // would never reach the answer.
  template <class Call>
  auto awaiting_answer(Call&& call);

  CodexMessageChannel::Receiver messages_;
  std::unique_ptr<CodexConnection> connection_;
  const CodexClientOptions options_;
  std::optional<std::expected<nlohmann::json, CodexCallFailure>> greeting_;
};

}  // namespace brindlemoor::agents
