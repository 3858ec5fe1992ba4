#include "lsp/sessions/server_peer.hpp"

#include "jsonrpc/envelope.hpp"
#include "lsp/sessions/server_requests.hpp"

namespace brindlemoor::lsp {

std::shared_ptr<jsonrpc::Peer> make_language_server_peer(std::weak_ptr<LspWriterQueue> queue,
                                                         std::weak_ptr<LspInboundChannel> inbound) {
  jsonrpc::PeerOptions options;
  options.framing = jsonrpc::Framing::content_length;
  options.message_limit = lsp_message_limit;
  // A server that writes a body that does not read has broken the session.
  options.unreadable_body_ends_stream = true;
  // A call waiting when the stream breaks fails with the reason the session
  // is given, whichever of the two its caller sees first.
  options.fault_text = [](const jsonrpc::FrameError& error) { return lsp_frame_fault_text(error.fault); };
  options.write = [queue = std::move(queue)](std::string frame) -> std::expected<void, std::string> {
    const auto open = queue.lock();
    if (!open) return std::unexpected(std::string("language server is unavailable"));
    return send_to_language_server_writer(*open, std::move(frame));
  };
  options.on_request = [](const std::string& method, nlohmann::json params, jsonrpc::Responder responder) {
    answer_lsp_server_request(method, params, std::move(responder));
  };
  // Diagnostics are the only notification a session keeps.
  options.on_notification = [inbound = std::move(inbound)](const std::string& method, nlohmann::json params) {
    if (method != "textDocument/publishDiagnostics") return;
    const auto channel = inbound.lock();
    if (!channel) return;
    channel->push(LspReaderMessage{
        LspReaderMessage::Kind::message, jsonrpc::notification_envelope(method, std::move(params)), {}});
  };
  return std::make_shared<jsonrpc::Peer>(std::move(options));
}

std::expected<void, std::string> notify_language_server(jsonrpc::Peer* peer, std::string_view method,
                                                        nlohmann::json params) {
  if (peer == nullptr) return std::unexpected(std::string("language server is unavailable"));
  if (auto sent = peer->notify(method, std::move(params)); !sent)
    return std::unexpected(std::move(sent.error().message));
  return {};
}

}  // namespace brindlemoor::lsp
