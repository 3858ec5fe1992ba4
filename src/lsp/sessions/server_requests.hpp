#pragma once
// Requests a language server sends its client. Each has a fixed answer, so
// it is answered as soon as it arrives: a server that waits for its
// configuration must not wait for the editor's next look at the session.

#include "jsonrpc/peer.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// The fixed reply to a server request: its result, or the refusal of a method
// this client does not serve.
std::expected<nlohmann::json, jsonrpc::RpcError> lsp_server_request_reply(std::string_view method,
                                                                         const nlohmann::json& params);

// Answers a server request the peer handed over, at once.
void answer_lsp_server_request(std::string_view method, const nlohmann::json& params, jsonrpc::Responder responder);

}  // namespace brindlemoor::lsp
