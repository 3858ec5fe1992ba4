#include "agents/codex/codex_app_server.hpp"

#include <utility>

#include "agent_output/codex_event.hpp"
#include "agents/codex/codex_app_server_messages.hpp"

namespace brindlemoor::agents {

using nlohmann::json;

namespace {

// Hands the server's messages over as provider events, and closes the
// channel with the output.
CodexIncomingHandler turn_event_handler(CodexMessageChannel::Sender sender) {
  auto open = std::make_shared<std::optional<CodexMessageChannel::Sender>>(std::move(sender));
  return [open](CodexIncoming incoming) {
    if (!*open) return;
    if (std::holds_alternative<CodexOutputEnd>(incoming)) {
      open->reset();
    } else if (const auto* failure = std::get_if<CodexLineFailure>(&incoming)) {
      (*open)->send(*failure);
    } else {
      (*open)->send(agent_output::normalize_codex_value(std::get<json>(incoming)));
    }
  };
}

}  // namespace

CodexAppServer::CodexAppServer(std::unique_ptr<CodexConnection> connection, CodexMessageChannel::Receiver messages,
                               CodexClientOptions options)
    : messages_(std::move(messages)), connection_(std::move(connection)), options_(options) {}

CodexAppServer::~CodexAppServer() { stop(); }

void CodexAppServer::stop() {
  messages_.close();
  connection_->stop();
}

template <class Call>
auto CodexAppServer::awaiting_answer(Call&& call) {
  messages_.set_bounded(false);
  auto answer = std::forward<Call>(call)();
  messages_.set_bounded(true);
  return answer;
}

std::expected<std::unique_ptr<CodexAppServer>, CodexStartFailure> CodexAppServer::start(
    const CodexServerLaunch& launch, CodexClientOptions options) {
  auto [sender, receiver] = CodexMessageChannel::make(codex_message_channel_capacity);
  CodexIncomingHandler handler;
  if (options.turn_events) handler = turn_event_handler(std::move(sender));
  auto connection = CodexConnection::start(launch, std::move(handler));
  if (!connection) return std::unexpected(connection.error());
  return std::unique_ptr<CodexAppServer>(new CodexAppServer(std::move(*connection), std::move(receiver), options));
}

std::expected<json, CodexCallFailure> CodexAppServer::initialize(Clock::time_point deadline, std::stop_token stop) {
  if (greeting_) return *greeting_;
  auto answer = awaiting_answer(
      [&] { return connection_->call("initialize", codex_initialize_params(), deadline, std::move(stop)); });
  if (answer) {
    const auto sent = options_.bare_initialized_notification
                          ? connection_->write({{"method", "initialized"}, {"params", json::object()}})
                          : connection_->notify("initialized", json::object());
    if (!sent) answer = std::unexpected(CodexCallFailure::not_written);
  }
  greeting_ = answer;
  return answer;
}

std::expected<json, CodexCallFailure> CodexAppServer::start_thread(json params, Clock::time_point deadline,
                                                                   std::stop_token stop) {
  return awaiting_answer([&] { return connection_->call("thread/start", std::move(params), deadline, std::move(stop)); });
}

std::expected<json, CodexCallFailure> CodexAppServer::resume_thread(json params, Clock::time_point deadline,
                                                                    std::stop_token stop) {
  return awaiting_answer(
      [&] { return connection_->call("thread/resume", std::move(params), deadline, std::move(stop)); });
}

std::expected<void, CodexWriteFailure> CodexAppServer::start_turn(json params) {
  return connection_->send_request("turn/start", std::move(params));
}

std::expected<void, CodexWriteFailure> CodexAppServer::interrupt_turn(std::string_view thread_id,
                                                                      std::string_view turn_id) {
  return connection_->send_request("turn/interrupt", {{"threadId", thread_id}, {"turnId", turn_id}});
}

std::expected<void, CodexWriteFailure> CodexAppServer::answer_approval(const json& request_id,
                                                                       std::string_view decision) {
  return connection_->answer(request_id, {{"decision", decision}});
}

std::expected<json, CodexCallFailure> CodexAppServer::read_rate_limits(Clock::time_point deadline) {
  return connection_->call("account/rateLimits/read", json::object(), deadline);
}

std::expected<json, CodexCallFailure> CodexAppServer::list_models(const json& cursor, Clock::time_point deadline) {
  return connection_->call("model/list", {{"limit", 200}, {"includeHidden", true}, {"cursor", cursor}}, deadline);
}

std::expected<void, CodexWriteFailure> CodexAppServer::write(const json& message) {
  return connection_->write(message);
}

std::expected<json, CodexCallFailure> CodexAppServer::wait_response(std::uint64_t id, Clock::time_point deadline,
                                                                    std::stop_token stop) {
  return awaiting_answer([&] { return connection_->wait_answer(id, deadline, std::move(stop)); });
}

}  // namespace brindlemoor::agents
