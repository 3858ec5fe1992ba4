#include "lsp/server_requests.hpp"

#include <algorithm>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

constexpr std::size_t configuration_items_limit = 100;

json fixed_reply_result(std::string_view method, const json& params) {
  if (method == "workspace/applyEdit") {
    return json{{"applied", false}, {"failureReason", "workspace edits are not enabled for this language server"}};
  }
  if (method == "workspace/configuration") {
    json nulls = json::array();
    if (params.is_object() && params.contains("items") && params["items"].is_array()) {
      const auto count = std::min(params["items"].size(), configuration_items_limit);
      for (std::size_t i = 0; i < count; ++i) nulls.push_back(nullptr);
    }
    return nulls;
  }
  if (method == "workspace/workspaceFolders") return json::array();
  return nullptr;
}

bool is_answered_with_result(std::string_view method) {
  return method == "workspace/applyEdit" || method == "workspace/configuration" ||
         method == "workspace/workspaceFolders" || method == "client/registerCapability" ||
         method == "client/unregisterCapability" || method == "window/workDoneProgress/create";
}

}  // namespace

std::optional<std::uint64_t> lsp_message_id(const json& message) {
  const auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

bool is_lsp_server_request(const json& message) {
  if (!message.is_object() || !lsp_message_id(message)) return false;
  const auto method = message.find("method");
  return method != message.end() && method->is_string();
}

std::expected<json, jsonrpc::RpcError> lsp_server_request_reply(std::string_view method, const json& params) {
  if (is_answered_with_result(method)) return fixed_reply_result(method, params);
  return std::unexpected(jsonrpc::RpcError{jsonrpc::method_not_found, "language server method is not supported", nullptr});
}

void answer_lsp_server_request(std::string_view method, const json& params, jsonrpc::Responder responder) {
  auto reply = lsp_server_request_reply(method, params);
  // Nobody on this side waits for the reply: one that cannot be sent is dropped.
  static_cast<void>(reply ? responder.result(std::move(*reply)) : responder.error(std::move(reply.error())));
}

void answer_lsp_server_request(LspWriterQueue* queue, std::uint64_t id, std::string_view method,
                               const json& message) {
  if (queue == nullptr) return;
  const auto params = message.find("params");
  auto reply = lsp_server_request_reply(method, params == message.end() ? json(nullptr) : *params);
  json envelope = {{"id", id}, {"jsonrpc", "2.0"}};
  if (reply) {
    envelope["result"] = std::move(*reply);
  } else {
    envelope["error"] = {{"code", reply.error().code}, {"message", reply.error().message}};
  }
  const auto body = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  if (body.size() > lsp_message_limit) return;
  static_cast<void>(
      send_to_language_server_writer(*queue, jsonrpc::encode_frame(jsonrpc::Framing::content_length, body)));
}

}  // namespace brindlemoor::lsp
