#pragma once
// The one MCP tool server (JSON-RPC 2.0, one message per line) on which every
// tool server of this program declares its tools. It stands on the JSON-RPC
// peer, which reads each message and answers every fault of an envelope with
// JSON-RPC's own code; the server answers the handshake, ping and the tool
// list itself at once, and runs each tool call on a thread of its own, up to
// a bound, so that a slow call holds neither ping nor the other calls (past
// the bound a call waits in a short queue, or is answered busy). A
// server brings only its name, its tools and the few answers its agents
// already rely on.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jsonrpc/mcp_calls.hpp"
#include "jsonrpc/rpc_error.hpp"

namespace brindlemoor::jsonrpc {

// A tool that ran and failed; every other fault has its JSON-RPC code.
inline constexpr int mcp_tool_failed = -32000;

// The protocol versions we speak, newest first. A client that asks for one
// of them gets it back; one that asks for another gets the newest, which it
// may take or leave.
inline constexpr std::array<std::string_view, 3> mcp_protocol_versions = {"2025-06-18", "2025-03-26", "2024-11-05"};
// The version we answer with when the client names none.
inline constexpr std::string_view mcp_default_protocol_version = "2024-11-05";

// The longest request line, its line feed included.
inline constexpr std::size_t mcp_default_line_limit = 1'048'576;

// An error message longer than this, or not pure ASCII, is replaced by the
// server's failure message: a tool's sentence may carry what an agent must
// not see or cannot read.
inline constexpr std::size_t mcp_error_message_limit = 256;

// The version the server answers to `initialize` with these params.
std::string negotiate_mcp_protocol_version(const nlohmann::json* params);

// The bytes a call's arguments take as compact JSON, and the -32602 message
// of a call whose arguments are over a limit.
std::size_t mcp_argument_bytes(const nlohmann::json& params);
std::string mcp_argument_limit_message(std::size_t limit);

// Answers one tool call exactly once: at once or later, from any thread.
// A reply dropped unanswered answers the server's failure message, so that a
// call never waits for ever and the server never ends owing an answer.
class McpToolReply {
 public:
  struct State;
  explicit McpToolReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The tool's result object, as tools/call answers it.
  void answer(nlohmann::json result) const;
  void fail(int code, std::string_view message) const;

  // Raised when the client cancelled the call or its input ended: a tool
  // that can stop early should, as its answer is no longer awaited.
  std::stop_token stop_token() const;

 private:
  std::shared_ptr<State> state_;
};

using McpToolHandler = std::function<void(const nlohmann::json& params, const McpToolReply& reply)>;

struct McpTool {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
  // Further members of the listing (annotations, a title), shown as given.
  nlohmann::json extra = nlohmann::json::object();
  // Gets the whole params of the call: its name, arguments and _meta.
  McpToolHandler handler;
  // The most bytes the call's arguments may take as compact JSON, stated in
  // the listed description; a call over it is refused before the handler
  // runs. 0: no limit of the tool's own.
  std::size_t argument_limit = 0;
};

// A tool declared from its listing (name, description, inputSchema and any
// other members) and its handler.
McpTool declare_listed_mcp_tool(const nlohmann::json& listing, McpToolHandler handler);

struct McpServerIdentity {
  std::string name;
  std::string version;
  std::string instructions;  // empty: the initialize result has none
};

// What each server answers where its agents rely on answers of their own.
struct McpServerRules {
  // Requests must be exactly JSON-RPC 2.0's (see PeerOptions::strict_requests).
  bool strict_envelope = true;
  // The message of an unsupported method, answered -32601.
  std::string unknown_method_message = "Unsupported MCP method.";
  // The initialize result's tools capability says that the list never
  // changes; when false it is an empty object.
  bool announce_list_unchanged = true;
  std::size_t line_limit = mcp_default_line_limit;
  // Shown in place of an error message that may not be shown.
  std::string failure_message = "Tool failed.";
  // Answers a call that names no declared tool or nothing at all; none:
  // -32602 "Unknown tool." or "Invalid tool call.".
  McpToolHandler unlisted_call{};
};

// What the end of the input does to the calls still running.
enum class McpInputEnd {
  // They are cancelled (their stop tokens raised) and the server returns as
  // soon as their handlers have; answers that come later go nowhere. How a
  // client shuts a server down.
  cancel_calls,
  // The server returns once every call has been answered: for input handed
  // over whole, whose answers are all awaited.
  finish_calls,
};

class McpToolServer {
 public:
  McpToolServer(McpServerIdentity identity, std::vector<McpTool> tools, McpServerRules rules = {});

  // Answers one request line, running a tool call to its end on this thread;
  // none when the line gets no answer (a notification, a blank line) or a
  // call is answered only after its handler returned.
  std::optional<std::string> answer_line(std::string_view line) const;

  // Serves request lines from `input` until it ends or fails, writing each
  // answer and a line feed to `output`; a line over the limit is read to its
  // end, dropped and never answered. Failed writes are given up: nobody may
  // be reading any more.
  void serve(int input, int output, McpInputEnd at_end = McpInputEnd::cancel_calls) const;

 private:
  friend class McpSession;

  McpServerIdentity identity_;
  std::vector<McpTool> tools_;
  nlohmann::json listing_;
  McpServerRules rules_;
};

}  // namespace brindlemoor::jsonrpc
