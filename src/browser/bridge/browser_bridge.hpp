#pragma once
// The browser tool server's side of the browser broker: one tool call becomes
// one authenticated POST to the broker of the running application, found
// through the broker's state file and three environment variables that bind
// the server to one browser session. Everything read is checked and bounded,
// and the broker's secrets and the session's root are taken out of the reply.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/bridge/browser_tool_call.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::browser {

// Every failure of a call, as the agent reads it.
namespace bridge_messages {
inline constexpr std::string_view bridge_unavailable = "The Brindlemoor browser bridge is unavailable.";
inline constexpr std::string_view tool_failed = "Browser tool failed.";
inline constexpr std::string_view request_too_large = "Browser request is too large.";
inline constexpr std::string_view broker_unavailable = "The browser bridge is unavailable.";
inline constexpr std::string_view response_too_large = "The browser bridge response was too large.";
inline constexpr std::string_view rejected = "The browser bridge rejected the request.";
inline constexpr std::string_view invalid_response = "The browser bridge response was invalid.";
}  // namespace bridge_messages

inline constexpr std::size_t max_broker_state_file_bytes = 16'384;
inline constexpr std::size_t max_bridge_request_bytes = 1'048'576;
inline constexpr std::size_t max_bridge_response_bytes = 8'388'608;
inline constexpr std::size_t max_bridge_reply_bytes = 7'340'032;

// What the broker's state file tells its clients.
struct BrokerStateFile {
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::string> preview_token;
};

// Its table: "previewToken" first, left out when none, then "port" and "token";
// no other member is taken.
const support::RecordReader<BrokerStateFile>& record_reader(support::Tag<BrokerStateFile>);

// The token when it is 64 lower-case hexadecimal digits.
std::optional<std::string> check_bridge_token(std::string_view text);

// The state file's text read as a JSON object of "port" (1 to 65535) and
// "token" with an optional "previewToken", nothing else; none otherwise.
std::optional<BrokerStateFile> read_broker_state_text(std::string_view text);

// The compact request text for the broker: the tool's arguments without
// "target", "url" for the two open tools unless the target is "preview",
// and "action", "root" and "session".
std::expected<std::string, std::string_view> build_bridge_request(const BrowserTool& tool, std::string_view root,
                                                                  std::string_view session);

// Checks a parsed reply: member names, "error", then each member's rule and
// the whole size; the message of the first failure.
std::expected<void, std::string_view> check_bridge_reply(const nlohmann::json& reply);

// Replaces the two tokens, then the root, wherever they stand in a string
// value at any depth, by "[redacted]". Empty texts are skipped. The root is
// taken as a path (a trailing separator or a doubled one names the same
// root), and so is `resolved_root`, the folder it leads to through links,
// so that a reply naming either form does not show it.
void redact_bridge_secrets(nlohmann::json& reply, std::string_view token, std::string_view preview_token,
                           std::string_view root, std::string_view resolved_root = {});

// Runs one tool call against the broker that the environment names
// (BRINDLEMOOR_BROWSER_STATE_FILE, _SESSION and _ROOT, read afresh each
// time): the checked and redacted reply, or one of the bridge messages.
// Blocks for at most about 2 seconds of waiting for a valid state file plus
// the 30 seconds the exchange may take; a raised `stop` ends the exchange
// as a failure.
std::expected<nlohmann::json, std::string_view> call_browser_bridge(const BrowserTool& tool,
                                                                    std::stop_token stop = {});

}  // namespace brindlemoor::browser
