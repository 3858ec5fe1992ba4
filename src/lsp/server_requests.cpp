#include "lsp/server_requests.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

constexpr std::size_t configuration_items_limit = 100;

json fixed_reply_result(std::string_view method, const json& message) {
  if (method == "workspace/applyEdit") {
    return json{{"applied", false}, {"failureReason", "workspace edits are not enabled for this language server"}};
  }
  if (method == "workspace/configuration") {
    json nulls = json::array();
    const auto params = message.find("params");
    if (params != message.end() && params->is_object() && params->contains("items") && (*params)["items"].is_array()) {
      const auto count = std::min((*params)["items"].size(), configuration_items_limit);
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

void answer_lsp_server_request(LspWriterQueue* queue, std::uint64_t id, std::string_view method,
                               const json& message) {
  if (queue == nullptr) return;
  json reply = {{"id", id}, {"jsonrpc", "2.0"}};
  if (is_answered_with_result(method)) {
    reply["result"] = fixed_reply_result(method, message);
  } else {
    reply["error"] = {{"code", -32601}, {"message", "language server method is not supported"}};
  }
  const auto body = reply.dump(-1, ' ', false, json::error_handler_t::replace);
  if (body.size() > lsp_message_limit) return;
  static_cast<void>(send_to_language_server_writer(*queue, fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body)));
}

}  // namespace brindlemoor::lsp
