#include "jsonrpc/peer.hpp"

#include "jsonrpc/envelope.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brindlemoor::jsonrpc {

using nlohmann::json;

namespace detail {

// Behind the core's state lock.
struct CallSlot {
  std::optional<CallResult> answer;
  // Stays once the answer is taken, so that a waiter woken after another
  // thread took it does not sleep on.
  bool settled = false;

  void settle(CallResult result) {
    answer = std::move(result);
    settled = true;
  }
};

struct PeerCore : std::enable_shared_from_this<PeerCore> {
  explicit PeerCore(PeerOptions given) : options(std::move(given)), decoder(options.framing, options.message_limit) {}

  const PeerOptions options;

  std::mutex feed_lock;  // one feed at a time: the decoder and the handlers' order
  FrameDecoder decoder;

  mutable std::mutex state_lock;
  std::condition_variable_any answered;
  std::map<std::uint64_t, std::shared_ptr<CallSlot>> pending;
  std::set<std::uint64_t> unawaited;  // requests whose answers go to on_unawaited_answer
  std::uint64_t next_id = 1;
  std::optional<std::string> closed_reason;

  std::mutex write_lock;  // whole frames, never interleaved

  RpcError closed_error() const { return {peer_closed, closed_reason.value_or("JSON-RPC peer is closed"), nullptr}; }

  // Encodes and writes one message. Outgoing requests and notifications must
  // be valid UTF-8; answers have invalid bytes replaced, since nobody on this
  // side could take their failure.
  std::expected<void, RpcError> send(const json& message, bool replace_invalid) {
    std::string body;
    try {
      body = replace_invalid ? message.dump(-1, ' ', false, json::error_handler_t::replace) : message.dump();
    } catch (const json::exception&) {
      return std::unexpected(RpcError{send_failed, "JSON-RPC message could not be encoded", nullptr});
    }
    if (body.size() > options.message_limit) {
      return std::unexpected(RpcError{
          send_failed, fmt::format("JSON-RPC message exceeds the limit of {} bytes", options.message_limit), nullptr});
    }
    auto frame = encode_frame(options.framing, body);
    std::lock_guard writing(write_lock);
    {
      std::lock_guard state(state_lock);
      if (closed_reason) return std::unexpected(closed_error());
    }
    if (!options.write) return std::unexpected(RpcError{send_failed, "JSON-RPC peer has no stream to write", nullptr});
    if (auto written = options.write(std::move(frame)); !written) {
      return std::unexpected(RpcError{send_failed, std::move(written.error()), nullptr});
    }
    return {};
  }

  void answer_with_error(const json& id, const RpcError& error) {
    static_cast<void>(send(error_envelope(id, error), true));
  }

  void close(std::string reason) {
    std::map<std::uint64_t, std::shared_ptr<CallSlot>> failed;
    {
      std::lock_guard state(state_lock);
      if (closed_reason) return;
      closed_reason = std::move(reason);
      failed.swap(pending);
      unawaited.clear();
      for (auto& [id, slot] : failed) slot->settle(std::unexpected(closed_error()));
    }
    answered.notify_all();
  }

  // Numbers a request of this side, `chosen` or the next number, and notes
  // where its answer goes: into `slot`, or without one to
  // on_unawaited_answer.
  std::expected<std::uint64_t, RpcError> number_request(std::optional<std::uint64_t> chosen,
                                                        std::shared_ptr<CallSlot> slot) {
    std::lock_guard state(state_lock);
    if (closed_reason) return std::unexpected(closed_error());
    if (chosen && (*chosen < next_id || *chosen == std::numeric_limits<std::uint64_t>::max())) {
      return std::unexpected(
          RpcError{send_failed, fmt::format("JSON-RPC request number {} is taken already", *chosen), nullptr});
    }
    const auto id = chosen.value_or(next_id);
    next_id = id + 1;
    if (slot) {
      pending.emplace(id, std::move(slot));
    } else {
      unawaited.insert(id);
    }
    return id;
  }

  void settle(std::uint64_t id, CallResult answer) {
    {
      std::unique_lock state(state_lock);
      if (unawaited.erase(id) > 0) {
        state.unlock();
        if (options.on_unawaited_answer) options.on_unawaited_answer(id, std::move(answer));
        return;
      }
      const auto found = pending.find(id);
      // A call that was forgotten or already failed takes no late answer.
      if (found == pending.end()) return;
      found->second->settle(std::move(answer));
      pending.erase(found);
    }
    answered.notify_all();
  }

  // Only integer ids are this side's; any other answer is no answer to it.
  // The result is moved out of `message`, which is the caller's to drop.
  void take_response(const json& id, json& message) {
    if (!id.is_number_integer() || (!id.is_number_unsigned() && id.get<std::int64_t>() < 0)) return;
    const auto key = id.get<std::uint64_t>();
    if (const auto error = message.find("error"); error != message.end() && !error->is_null()) {
      settle(key, std::unexpected(read_error_object(*error)));
      return;
    }
    const auto result = message.find("result");
    settle(key, result == message.end() ? json(nullptr) : std::move(*result));
  }

  static RpcError read_error_object(const json& error) {
    RpcError read{internal_error, {}, nullptr};  // no message: each client words its own
    if (!error.is_object()) return read;
    if (const auto code = error.find("code"); code != error.end() && code->is_number_integer()) {
      const auto value = code->get<std::int64_t>();
      if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
        read.code = static_cast<int>(value);
      }
    }
    if (const auto text = error.find("message"); text != error.end() && text->is_string()) {
      read.message = text->get<std::string>();
    }
    if (const auto data = error.find("data"); data != error.end()) read.data = *data;
    return read;
  }

  static bool is_valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

  static constexpr std::size_t strict_id_chars = 256;

  // The checks of strict_requests past those every request passes.
  static bool is_strict_request(const json& message, const json& id) {
    for (const auto& [member, ignored] : message.items()) {
      if (member != "jsonrpc" && member != "method" && member != "params" && member != "id") return false;
    }
    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") return false;
    return !id.is_string() || support::count_chars(id.get_ref<const std::string&>()) <= strict_id_chars;
  }

  RpcError invalid_request_error() const { return {invalid_request, options.invalid_request_text, nullptr}; }

  // Takes what it hands on out of `message`.
  void dispatch(json& message) {
    if (!message.is_object()) {
      answer_with_error(nullptr, invalid_request_error());
      return;
    }
    const auto id = message.find("id");
    const auto method = message.find("method");
    if (method == message.end()) {
      if (id != message.end() && (message.contains("result") || message.contains("error"))) {
        take_response(*id, message);
        return;
      }
      answer_with_error(id != message.end() && is_valid_id(*id) ? *id : json(nullptr), invalid_request_error());
      return;
    }
    if (!method->is_string() || (id != message.end() && !is_valid_id(*id))) {
      // Only a request can be told; an invalid notification goes unanswered.
      if (id != message.end()) answer_with_error(is_valid_id(*id) ? *id : json(nullptr), invalid_request_error());
      return;
    }
    if (options.strict_requests && id != message.end() && !is_strict_request(message, *id)) {
      answer_with_error(*id, invalid_request_error());
      return;
    }
    const auto& name = method->get_ref<const std::string&>();
    const auto params = message.find("params");
    json arguments = params == message.end() ? json(nullptr) : std::move(*params);
    if (id == message.end()) {
      if (options.on_notification) options.on_notification(name, std::move(arguments));
      return;
    }
    Responder responder(weak_from_this(), *id);
    if (!options.on_request) {
      static_cast<void>(responder.error(unknown_method_error(name)));
      return;
    }
    options.on_request(name, std::move(arguments), std::move(responder));
  }

  // False for a body that ends the stream.
  bool handle_body(std::string_view body) {
    auto parsed = support::parse_json_document(body, support::DuplicateKeys::keep_last);
    if (!parsed) {
      if (options.unreadable_body_ends_stream) return false;
      answer_with_error(nullptr, {parse_error, "Parse error", nullptr});
      return true;
    }
    if (parsed->value.is_array()) {
      // Batches are not spoken by any protocol carried here.
      answer_with_error(nullptr, invalid_request_error());
      return true;
    }
    dispatch(parsed->value);
    return true;
  }

  void close_for(const FrameError& error) { close(options.fault_text ? options.fault_text(error) : error.text); }
};

}  // namespace detail

namespace {

// This side's messages leave out params that are null.
std::optional<json> present_params(json params) {
  if (params.is_null()) return std::nullopt;
  return params;
}

}  // namespace

RpcError unknown_method_error(std::string_view method) {
  return {method_not_found, fmt::format("Method not found: {}", method), nullptr};
}

Responder::Responder(Responder&& other) noexcept
    : core_(std::move(other.core_)), id_(std::move(other.id_)), answered_(std::exchange(other.answered_, true)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (!answered()) static_cast<void>(error({internal_error, "request was not answered", nullptr}));
    core_ = std::move(other.core_);
    id_ = std::move(other.id_);
    answered_ = std::exchange(other.answered_, true);
  }
  return *this;
}

Responder::~Responder() {
  if (!answered()) static_cast<void>(error({internal_error, "request was not answered", nullptr}));
}

std::expected<void, RpcError> Responder::result(json value) { return answer(result_envelope(id_, std::move(value))); }

std::expected<void, RpcError> Responder::error(RpcError error) { return answer(error_envelope(id_, std::move(error))); }

std::expected<void, RpcError> Responder::answer(json message) {
  if (answered_) return std::unexpected(RpcError{invalid_request, "request was answered already", nullptr});
  answered_ = true;
  const auto core = core_.lock();
  if (!core) return std::unexpected(RpcError{peer_closed, "JSON-RPC peer is gone", nullptr});
  return core->send(message, true);
}

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    forget();
    core_ = std::move(other.core_);
    slot_ = std::move(other.slot_);
    id_ = other.id_;
  }
  return *this;
}

PendingCall::~PendingCall() { forget(); }

void PendingCall::forget() {
  if (!core_) return;
  std::lock_guard state(core_->state_lock);
  const auto found = core_->pending.find(id_);
  if (found != core_->pending.end() && found->second == slot_) core_->pending.erase(found);
}

bool PendingCall::answered() const {
  if (!core_) return false;
  std::lock_guard state(core_->state_lock);
  return slot_->answer.has_value();
}

bool PendingCall::wait_until(Clock::time_point deadline, std::stop_token stop) {
  if (!core_) return false;
  std::unique_lock state(core_->state_lock);
  return core_->answered.wait_until(state, stop, deadline, [this] { return slot_->settled; });
}

CallResult PendingCall::take() {
  if (!core_) return std::unexpected(RpcError{peer_closed, "JSON-RPC call was moved away", nullptr});
  std::lock_guard state(core_->state_lock);
  if (!slot_->answer) return std::unexpected(RpcError{call_timed_out, "JSON-RPC call has no answer yet", nullptr});
  auto answer = std::move(*slot_->answer);
  slot_->answer.reset();
  return answer;
}

Peer::Peer(PeerOptions options) : core_(std::make_shared<detail::PeerCore>(std::move(options))) {}

Peer::~Peer() { close("JSON-RPC peer was closed"); }

std::expected<void, FrameError> Peer::feed(std::string_view bytes) {
  std::lock_guard feeding(core_->feed_lock);
  if (closed()) return {};
  auto bodies = core_->decoder.feed(bytes);
  if (!bodies) {
    core_->close_for(bodies.error());
    return std::unexpected(std::move(bodies.error()));
  }
  for (const auto& body : *bodies) {
    if (closed()) break;
    if (!core_->handle_body(body)) {
      FrameError unreadable{FrameFault::invalid_body, "JSON-RPC message is not valid JSON"};
      core_->close_for(unreadable);
      return std::unexpected(std::move(unreadable));
    }
  }
  return {};
}

void Peer::feed_message(json message) {
  std::lock_guard feeding(core_->feed_lock);
  if (!closed()) core_->dispatch(message);
}

CallResult Peer::call(std::string_view method, json params, Clock::time_point deadline, std::stop_token stop) {
  auto pending = request(method, std::move(params));
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (pending->wait_until(deadline, stop)) return pending->take();
  if (stop.stop_requested()) return std::unexpected(RpcError{call_stopped, "JSON-RPC call was stopped", nullptr});
  return std::unexpected(RpcError{call_timed_out, fmt::format("JSON-RPC call {} timed out", method), nullptr});
}

std::expected<PendingCall, RpcError> Peer::request(std::string_view method, json params) {
  return send_request(std::nullopt, method, std::move(params));
}

std::expected<PendingCall, RpcError> Peer::request_numbered(std::uint64_t id, std::string_view method, json params) {
  return send_request(id, method, std::move(params));
}

std::expected<PendingCall, RpcError> Peer::send_request(std::optional<std::uint64_t> chosen, std::string_view method,
                                                        json params) {
  auto slot = std::make_shared<detail::CallSlot>();
  auto id = core_->number_request(chosen, slot);
  if (!id) return std::unexpected(std::move(id.error()));
  PendingCall pending(core_, slot, *id);
  const auto message = request_envelope(*id, method, present_params(std::move(params)));
  if (auto sent = core_->send(message, false); !sent) return std::unexpected(std::move(sent.error()));
  return pending;
}

std::expected<std::uint64_t, RpcError> Peer::request_unawaited(std::string_view method, json params) {
  auto id = core_->number_request(std::nullopt, nullptr);
  if (!id) return id;
  if (auto sent = core_->send(request_envelope(*id, method, present_params(std::move(params))), false); !sent) {
    std::lock_guard state(core_->state_lock);
    core_->unawaited.erase(*id);
    return std::unexpected(std::move(sent.error()));
  }
  return id;
}

std::expected<void, RpcError> Peer::notify(std::string_view method, json params) {
  return core_->send(notification_envelope(method, present_params(std::move(params))), false);
}

void Peer::close(std::string reason) { core_->close(std::move(reason)); }

bool Peer::closed() const {
  std::lock_guard state(core_->state_lock);
  return core_->closed_reason.has_value();
}

Framing Peer::framing() const { return core_->options.framing; }

}  // namespace brindlemoor::jsonrpc
