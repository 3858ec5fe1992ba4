#pragma once
// The client side of the agent protocol over one launched runtime: JSON-RPC
// through the program's one peer, one message a line. The runtime's reader
// queues each message it writes; the thread that owns the runtime feeds them
// to the peer while it waits for an answer, so that the runtime's
// notifications and requests reach their handlers on that thread, in the
// order the runtime wrote them, and the answers reach their calls between them.
//
// Every request carries a fixed number: the runtimes see the same ids
// whichever steps of the handshake run.

#include "jsonrpc/peer.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// How the client introduces itself, in a turn and in a model probe alike.
inline constexpr std::string_view acp_client_name = "Brindlemoor";
inline constexpr std::string_view acp_client_version = "0.1.8";

inline constexpr std::uint64_t acp_initialize_id = 1;
inline constexpr std::uint64_t acp_session_new_id = 2;
inline constexpr std::uint64_t acp_set_model_id = 3;
inline constexpr std::uint64_t acp_prompt_id = 4;

// The params of "initialize": protocol 1, and no file or terminal capability offered.
nlohmann::json acp_initialize_params();

// Run on the owner's thread, within a wait; they may answer and send, but not wait for a call.
struct AcpHandlers {
  jsonrpc::NotificationHandler on_notification{};  // none: notifications are dropped
  jsonrpc::RequestHandler on_request{};            // none: every request is answered -32601
};

// What one wait for an answer came to.
enum class AcpWait : std::uint8_t {
  answered,  // the call's answer is there to take
  message,   // another message of the runtime was handled
  idle,      // the wait's end or its stop came first
  ended,     // the runtime's output ended; see transport_error()
};

class AcpClient {
 public:
  // `runtime` outlives the client, which writes to its input and reads its messages.
  AcpClient(RuntimeProcess& runtime, AcpHandlers handlers);
  AcpClient(const AcpClient&) = delete;
  AcpClient& operator=(const AcpClient&) = delete;

  std::expected<jsonrpc::PendingCall, jsonrpc::RpcError> request(std::uint64_t id, std::string_view method,
                                                                 nlohmann::json params);
  std::expected<void, jsonrpc::RpcError> notify(std::string_view method, nlohmann::json params);

  // Hands the runtime's next message, if one comes by `until` and before
  // `stop`, to the peer. Answered at once when the call already is.
  AcpWait wait(const jsonrpc::PendingCall& call, jsonrpc::Clock::time_point until, const std::stop_token& stop = {});

  // Why the output ended, when the runtime's reader gave a reason (an
  // oversized message); none when the runtime just closed it.
  const std::optional<std::string>& transport_error() const { return transport_error_; }

 private:
  RuntimeProcess& runtime_;
  std::optional<std::string> transport_error_;
  jsonrpc::Peer peer_;
};

}  // namespace brindlemoor::personal_agents
