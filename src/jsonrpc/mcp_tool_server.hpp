#pragma once
// The one MCP tool server (JSON-RPC 2.0, one message per line) on which every
// tool server of this program declares its tools. It answers the handshake,
// ping and the tool list itself, hands each tool call to the tool it names,
// and writes every error the same way; a server brings only its name, its
// tools and the few answers its agents already rely on.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jsonrpc/rpc_error.hpp"

namespace brindlemoor::jsonrpc {

// A tool that ran and failed; every other fault has its JSON-RPC code.
inline constexpr int mcp_tool_failed = -32000;

// The protocol version we answer with when the client names none we speak.
// We speak every version text of at most 64 bytes, as agents of every age
// send their own and expect it back.
inline constexpr std::string_view mcp_default_protocol_version = "2024-11-05";
inline constexpr std::size_t mcp_protocol_version_limit = 64;

// The longest request line, its line feed included.
inline constexpr std::size_t mcp_default_line_limit = 1'048'576;

// An error message longer than this, or not pure ASCII, is replaced by the
// server's failure message: a tool's sentence may carry what an agent must
// not see or cannot read.
inline constexpr std::size_t mcp_error_message_limit = 256;

// The version the server answers to `initialize` with these params.
std::string negotiate_mcp_protocol_version(const nlohmann::json* params);

// Where a server's answers go, and how many calls it still owes an answer.
class McpAnswers;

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
// The defaults are JSON-RPC's own.
struct McpServerRules {
  // Requests must be exactly {"jsonrpc":"2.0","id","method","params"}, the
  // id an integer or a string of at most 256 characters, else -32600. When
  // false, any id is taken and a request without a text method is ignored,
  // or answered as an unsupported method when `answer_missing_method`.
  bool strict_envelope = true;
  bool answer_missing_method = false;
  // A line that is not JSON is answered with -32700; one that is JSON but no
  // object (a batch, a scalar) with -32600. When false, neither is answered.
  bool answer_parse_errors = true;
  bool answer_non_objects = true;
  // A line that is not UTF-8 ends the server instead of being ignored.
  bool end_on_invalid_utf8 = false;
  // The code and message of an unsupported method.
  int unknown_method_code = method_not_found;
  std::string unknown_method_message = "Unsupported MCP method.";
  // The initialize result's tools capability says that the list never
  // changes; when false it is an empty object.
  bool announce_list_unchanged = true;
  std::size_t line_limit = mcp_default_line_limit;
  // A line over the limit ends the server instead of being dropped.
  bool end_on_too_long_line = false;
  // Shown in place of an error message that may not be shown.
  std::string failure_message = "Tool failed.";
  // Answers a call that names no declared tool or nothing at all; none:
  // -32602 "Unknown tool." or "Invalid tool call.".
  McpToolHandler unlisted_call{};
};

class McpToolServer {
 public:
  McpToolServer(McpServerIdentity identity, std::vector<McpTool> tools, McpServerRules rules = {});

  // Writes one answer line, without its line feed; called from any thread.
  using Writer = std::function<void(std::string line)>;

  // Takes one request line (its line end may still be there) and answers
  // it through `write`, at once or, for a tool call, later. False when the
  // line ends the server.
  bool take_line(std::string_view line, const Writer& write) const;

  struct LineAnswer {
    bool end = false;
    std::optional<std::string> answer;  // when one was written at once
  };
  LineAnswer answer_line(std::string_view line) const;

  // Serves request lines from `input` until it ends or fails or a line ends
  // the server, writing each answer and a line feed to `output`; a line over
  // the limit is read to its end, dropped and never answered, unless it ends
  // the server. Returns once
  // every call taken has been answered. Failed writes are given up: nobody
  // may be reading any more.
  void serve(int input, int output) const;

 private:
  bool take(std::string_view line, const std::shared_ptr<McpAnswers>& answers) const;
  void dispatch(const nlohmann::json& id, const std::string& method, const nlohmann::json* params,
                const std::shared_ptr<McpAnswers>& answers) const;
  void call_tool(const nlohmann::json& id, const nlohmann::json* params,
                 const std::shared_ptr<McpAnswers>& answers) const;
  nlohmann::json initialize_result(const nlohmann::json* params) const;

  McpServerIdentity identity_;
  std::vector<McpTool> tools_;
  nlohmann::json listing_;
  McpServerRules rules_;
};

}  // namespace brindlemoor::jsonrpc
