#pragma once
// Requests a language server sends its client. Each has a fixed answer, so
// it is answered as soon as it arrives: a server that waits for its
// configuration must not wait for the editor's next look at the session.

#include "jsonrpc/peer.hpp"
#include "lsp/jsonrpc_framing.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// The id of a message, when it is a non-negative integer.
std::optional<std::uint64_t> lsp_message_id(const nlohmann::json& message);

// Whether the message is a request of the server (an id and a method name).
bool is_lsp_server_request(const nlohmann::json& message);

// The fixed reply to a server request: its result, or the refusal of a method
// this client does not serve.
std::expected<nlohmann::json, jsonrpc::RpcError> lsp_server_request_reply(std::string_view method,
                                                                         const nlohmann::json& params);

// Answers a server request the peer handed over, at once.
void answer_lsp_server_request(std::string_view method, const nlohmann::json& params, jsonrpc::Responder responder);

// Queues the fixed reply to a server request handed over whole. A reply that cannot be queued
// is dropped: the server asked, nobody on this side waits for it.
void answer_lsp_server_request(LspWriterQueue* queue, std::uint64_t id, std::string_view method,
                               const nlohmann::json& message);

}  // namespace brindlemoor::lsp
