#include "lsp/sessions/jsonrpc_framing.hpp"

#include "jsonrpc/envelope.hpp"

namespace brindlemoor::lsp {

std::string lsp_frame_fault_text(jsonrpc::FrameFault fault) {
  switch (fault) {
    case jsonrpc::FrameFault::invalid_length:
      return "language server frame has invalid Content-Length";
    case jsonrpc::FrameFault::headers_not_utf8:
      return "language server headers are not UTF-8";
    case jsonrpc::FrameFault::invalid_body:
      return "language server message is invalid JSON";
    case jsonrpc::FrameFault::too_large:
      break;
  }
  return "language server message exceeds the 2MiB limit";
}

std::expected<std::string, std::string> encode_jsonrpc_message(std::optional<std::uint64_t> id, std::string_view method,
                                                               nlohmann::json params) {
  const auto envelope = id ? jsonrpc::request_envelope(*id, method, std::move(params))
                           : jsonrpc::notification_envelope(method, std::move(params));
  std::string body;
  try {
    body = envelope.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("language server request could not be encoded"));
  }
  if (body.size() > lsp_message_limit) {
    return std::unexpected(std::string("language server request exceeds the 2MiB limit"));
  }
  return jsonrpc::encode_frame(jsonrpc::Framing::content_length, body);
}

std::expected<void, std::string> send_to_language_server_writer(LspWriterQueue& queue, std::string frame) {
  switch (queue.try_push(std::move(frame))) {
    case LspWriterQueue::Offer::placed:
      return {};
    case LspWriterQueue::Offer::full:
      return std::unexpected(std::string("language server write queue is unavailable: sending on a full channel"));
    case LspWriterQueue::Offer::closed:
      break;
  }
  return std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel"));
}

std::expected<void, std::string> send_lsp_notification(LspWriterQueue* queue, std::string_view method,
                                                       nlohmann::json params) {
  auto frame = encode_jsonrpc_message(std::nullopt, method, std::move(params));
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (queue == nullptr) return std::unexpected(std::string("language server is unavailable"));
  return send_to_language_server_writer(*queue, std::move(*frame));
}

}  // namespace brindlemoor::lsp
