#include "lsp/sessions/server_requests.hpp"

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

std::expected<json, jsonrpc::RpcError> lsp_server_request_reply(std::string_view method, const json& params) {
  if (is_answered_with_result(method)) return fixed_reply_result(method, params);
  return std::unexpected(jsonrpc::RpcError{jsonrpc::method_not_found, "language server method is not supported", nullptr});
}

void answer_lsp_server_request(std::string_view method, const json& params, jsonrpc::Responder responder) {
  auto reply = lsp_server_request_reply(method, params);
  // Nobody on this side waits for the reply: one that cannot be sent is dropped.
  static_cast<void>(reply ? responder.result(std::move(*reply)) : responder.error(std::move(reply.error())));
}

}  // namespace brindlemoor::lsp
