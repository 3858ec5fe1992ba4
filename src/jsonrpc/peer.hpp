#pragma once
// One end of a JSON-RPC 2.0 connection over any byte stream. The owner gives
// it a function that writes bytes and feeds it the bytes it reads, from its
// own reader (a child's pipes, a socket, standard input); the peer runs no
// thread of its own. It numbers this side's requests and keeps them until
// their answers come, hands the other side's requests to a handler that
// answers through a responder, now or later, and its notifications to
// another.
//
// Handlers run on the thread that feeds, one message after the other, with no
// lock of the peer held: they may send and answer, but must not feed, nor
// wait for the answer of a call, which only a later feed can bring.

#include "jsonrpc/framing.hpp"
#include "jsonrpc/rpc_error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::jsonrpc {

using Clock = std::chrono::steady_clock;
using CallResult = std::expected<nlohmann::json, RpcError>;

class Responder;

// Hands framed bytes to the stream, whole; an error is a sentence. Called by
// one thread at a time, from whichever thread sends. It must not wait on the
// other side reading for long: over a pipe, give the bytes to a writer thread.
using WriteBytes = std::function<std::expected<void, std::string>(std::string bytes)>;
// `params` is null when the message had none.
using RequestHandler = std::function<void(const std::string& method, nlohmann::json params, Responder responder)>;
using NotificationHandler = std::function<void(const std::string& method, nlohmann::json params)>;
// The answer to a request sent with Peer::request_unawaited.
using AnswerHandler = std::function<void(std::uint64_t id, CallResult answer)>;
// The sentence pending calls fail with when the stream breaks, in the words
// of the protocol spoken over it.
using FaultText = std::function<std::string(const FrameError& error)>;

struct PeerOptions {
  Framing framing = Framing::newline;
  std::size_t message_limit = default_message_limit;
  WriteBytes write{};
  RequestHandler on_request{};            // none: every request is answered -32601
  NotificationHandler on_notification{};  // none: notifications are dropped
  AnswerHandler on_unawaited_answer{};    // none: those answers are dropped
  FaultText fault_text{};                 // none: the framing's own sentence
  // Requests must be exactly JSON-RPC 2.0's: "jsonrpc" "2.0", no members
  // but jsonrpc, id, method and params, and a text id of at most 256
  // characters; any other is answered -32600 with its id.
  bool strict_requests = false;
  // The message of every -32600 answer.
  std::string invalid_request_text = "Invalid Request";
  // A body that is not JSON (or not UTF-8) ends the stream as a framing
  // fault (invalid_body) instead of being answered -32700: for a protocol
  // whose other side never sends one on purpose.
  bool unreadable_body_ends_stream = false;
};

namespace detail {
struct PeerCore;
struct CallSlot;
}  // namespace detail

// "Method not found", the answer to a request nobody here serves.
RpcError unknown_method_error(std::string_view method);

// The answer to one request of the other side, given once. A responder let
// go unanswered answers -32603, so that the other side never waits for ever;
// once the peer is closed an answer goes nowhere.
class Responder {
 public:
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // The request's id, as the other side wrote it.
  const nlohmann::json& id() const { return id_; }
  bool answered() const { return core_.expired() || answered_; }

  std::expected<void, RpcError> result(nlohmann::json value);
  std::expected<void, RpcError> error(RpcError error);
  // Gives no answer at all: for a request the other side has withdrawn.
  void drop() { answered_ = true; }

 private:
  friend struct detail::PeerCore;
  Responder(std::weak_ptr<detail::PeerCore> core, nlohmann::json id) : core_(std::move(core)), id_(std::move(id)) {}
  std::expected<void, RpcError> answer(nlohmann::json message);

  std::weak_ptr<detail::PeerCore> core_;
  nlohmann::json id_;
  bool answered_ = false;
};

// A request of this side that was sent; its answer is kept here until taken.
// Letting it go forgets the request: a later answer is dropped.
class PendingCall {
 public:
  PendingCall(PendingCall&&) noexcept = default;
  PendingCall& operator=(PendingCall&& other) noexcept;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall();

  std::uint64_t id() const { return id_; }
  // Whether an answer waits to be taken.
  bool answered() const;
  // Until the call is answered (true, also when its answer was taken
  // meanwhile), the deadline passes or `stop` is raised. Several threads may
  // wait on one call.
  bool wait_until(Clock::time_point deadline, std::stop_token stop = {});
  // The answer; a call not answered yet gives call_timed_out.
  CallResult take();

 private:
  friend class Peer;
  PendingCall(std::shared_ptr<detail::PeerCore> core, std::shared_ptr<detail::CallSlot> slot, std::uint64_t id)
      : core_(std::move(core)), slot_(std::move(slot)), id_(id) {}
  void forget();

  std::shared_ptr<detail::PeerCore> core_;
  std::shared_ptr<detail::CallSlot> slot_;
  std::uint64_t id_ = 0;
};

class Peer {
 public:
  explicit Peer(PeerOptions options);
  // Closes the peer: calls still waiting fail.
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Bytes read from the other side, in any split. Whole messages are handled
  // before this returns. A framing fault ends the stream: the peer closes with
  // its text, which is also returned. After a close, bytes are ignored.
  std::expected<void, FrameError> feed(std::string_view bytes);

  // A whole message the caller has read and parsed already, handled as a fed
  // one would be, without writing it out to be read again; what it hands on
  // is moved out of it.
  void feed_message(nlohmann::json message);

  // Sends a request and waits for its answer on a condition, until the
  // deadline passes or `stop` is raised; the request is forgotten then.
  CallResult call(std::string_view method, nlohmann::json params, Clock::time_point deadline,
                  std::stop_token stop = {});

  // Sends a request and returns at once; the answer is waited for or taken
  // through the pending call.
  std::expected<PendingCall, RpcError> request(std::string_view method, nlohmann::json params);

  // As request, under `id` rather than the next number, for a protocol whose
  // requests each carry a fixed number. An id below the next number could be
  // one an earlier request carries and is refused (send_failed); numbering
  // goes on after it.
  std::expected<PendingCall, RpcError> request_numbered(std::uint64_t id, std::string_view method,
                                                        nlohmann::json params);

  // Sends a request whose answer nobody here waits for: it is handed to
  // on_unawaited_answer, in its place among the other side's messages. Its
  // id is noted before any byte leaves, so no answer can come before it.
  std::expected<std::uint64_t, RpcError> request_unawaited(std::string_view method, nlohmann::json params);

  std::expected<void, RpcError> notify(std::string_view method, nlohmann::json params);

  // Every pending call fails with `reason` (peer_closed); later sends fail,
  // later bytes are ignored. The first reason stays.
  void close(std::string reason);
  bool closed() const;

  Framing framing() const;

 private:
  std::expected<PendingCall, RpcError> send_request(std::optional<std::uint64_t> id, std::string_view method,
                                                    nlohmann::json params);

  std::shared_ptr<detail::PeerCore> core_;
};

}  // namespace brindlemoor::jsonrpc
