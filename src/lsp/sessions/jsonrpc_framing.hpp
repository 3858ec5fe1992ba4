#pragma once
// The language server protocol's framing ("Content-Length" headers) as the
// sessions speak it: the session's limit, the texts of framing faults, and
// the sending into the writer queue on the way to the server's input. What a
// session tells the server goes through its peer; only the last notice of a
// stopping session is put into the queue here, past the peer.

#include "jsonrpc/framing.hpp"
#include "lsp/sessions/inbound_channel.hpp"
#include "lsp/sessions/writer_queue.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

inline constexpr std::size_t lsp_message_limit = 2'097'152;
inline constexpr std::size_t lsp_writer_queue_capacity = 256;

// The framed bytes of one message: a request with `id`, else a notification.
std::expected<std::string, std::string> encode_jsonrpc_message(std::optional<std::uint64_t> id,
                                                               std::string_view method, nlohmann::json params);

// Queues one frame without waiting.
std::expected<void, std::string> send_to_language_server_writer(LspWriterQueue& queue, std::string frame);

// Queues a notification as it is, null params written out; `queue` is null
// once the session stopped.
std::expected<void, std::string> send_lsp_notification(LspWriterQueue* queue, std::string_view method,
                                                       nlohmann::json params);

// The text a framing fault of the server's output is reported with.
std::string lsp_frame_fault_text(jsonrpc::FrameFault fault);

}  // namespace brindlemoor::lsp
