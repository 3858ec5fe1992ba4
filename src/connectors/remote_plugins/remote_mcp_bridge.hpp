#pragma once
// A bridge between an agent speaking MCP over standard input and
// output (one JSON-RPC message per line) and a remote MCP server over HTTP,
// on the line loop every MCP server here shares.
// The remote plug-in and Gmail bridges run it with their own sentences and
// hooks. Requests are forwarded beside the reading, as the tool servers serve
// theirs, so that a slow one holds neither ping nor the others, and
// `notifications/cancelled` ends the one it names, which is never answered.
// What opens the session (`initialize`) and every other message (a
// notification, an answer to the remote end, a batch) is handled in its
// turn, each written for before the next line is read.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors/remote_plugins/remote_mcp_exchange.hpp"

namespace brindlemoor::connectors {

// The longest request line, measured without its line end; a longer one
// ends the bridge.
inline constexpr std::size_t max_mcp_request_line_bytes = 1'048'576;

struct RemoteMcpBridgeHooks {
  // The endpoint and token for the next exchange (which may renew a
  // credential first), or the sentence that fails the message.
  std::function<std::expected<RemoteMcpAccess, std::string>()> access{};
  // Whether an `initialize` request's protocolVersion is kept. None: at most
  // 64 bytes without NUL, carriage return or line feed.
  std::function<bool(std::string_view)> accepts_protocol_version{};
  // A message the bridge answers itself with the returned line, instead of
  // forwarding it; none forwards it. Runs before anything else of a message.
  std::function<std::optional<nlohmann::json>(const nlohmann::json& message)> answer_locally{};
  // Changes the replies to a forwarded message before they are written.
  std::function<void(const nlohmann::json& message, std::vector<nlohmann::json>& replies)> amend_replies{};
};

// The remote plug-in bridge's sentences.
const RemoteMcpSentences& remote_plugin_mcp_sentences();

// Serves the agent's messages from `input` to `output` until the input
// ends (none) or a failure ends the bridge (its sentence); the requests still
// under way are answered first. Messages go out on the connectors' remote MCP
// clients.
std::optional<std::string> run_remote_mcp_bridge(int input, int output, const RemoteMcpSentences& sentences,
                                                 const RemoteMcpBridgeHooks& hooks);

// Writes the value as one compact line and hands it on at once; false when
// it could not be written.
bool write_mcp_output_line(int output, const nlohmann::json& value);

}  // namespace brindlemoor::connectors
