#pragma once
// The JSON-RPC peer of one session's server, over its writer queue: this
// side's requests are numbered and awaited there, the server's own requests
// answered as they arrive, and its diagnostics handed to the session through
// the inbound channel, which the session reads under its lock.

#include "jsonrpc/peer.hpp"
#include "lsp/sessions/jsonrpc_framing.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// Neither the queue nor the channel is kept alive by the peer: a session
// that dropped its queue is unavailable to it.
std::shared_ptr<jsonrpc::Peer> make_language_server_peer(std::weak_ptr<LspWriterQueue> queue,
                                                         std::weak_ptr<LspInboundChannel> inbound);

// Tells the server something through the session's peer; `peer` is null
// before the session starts.
std::expected<void, std::string> notify_language_server(jsonrpc::Peer* peer, std::string_view method,
                                                        nlohmann::json params);

}  // namespace brindlemoor::lsp
