#include "browser/tool_server/browser_tool_server.hpp"

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "browser/bridge/browser_bridge.hpp"
#include "browser/bridge/browser_tool_call.hpp"
#include "browser/tool_server/browser_tool_result.hpp"
#include "jsonrpc/mcp_tool_server.hpp"

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

// Every call, whether or not it names a tool of ours, is read by the same
// reader, which has the sentence for each fault of the call.
void call_browser_tool(const json& params, const jsonrpc::McpToolReply& reply) {
  auto tool = parse_browser_tool_call(&params);
  if (!tool) return reply.fail(jsonrpc::invalid_params, tool.error());
  auto answer = call_browser_bridge(*tool, reply.stop_token());
  if (!answer) return reply.fail(jsonrpc::mcp_tool_failed, answer.error());
  reply.answer(format_browser_tool_result(*answer));
}

jsonrpc::McpToolServer build_browser_tool_server() {
  std::vector<jsonrpc::McpTool> tools;
  for (const auto& listing : agents::build_browser_mcp_tool_schemas()) {
    tools.push_back(jsonrpc::declare_listed_mcp_tool(listing, call_browser_tool));
  }
  // Agents already rely on a strict envelope.
  return jsonrpc::McpToolServer({.name = "brindlemoor-browser",
                                 .version = "1.0.0",
                                 .instructions = std::string(agents::browser_tools_instructions)},
                                std::move(tools),
                                {.strict_envelope = true,
                                 .failure_message = std::string(bridge_messages::tool_failed),
                                 .unlisted_call = call_browser_tool});
}

const jsonrpc::McpToolServer& browser_tool_server() {
  static const jsonrpc::McpToolServer server = build_browser_tool_server();
  return server;
}

}  // namespace

std::optional<std::string> answer_browser_mcp_line(std::string_view line) {
  return browser_tool_server().answer_line(line);
}

void run_browser_tool_server(int input, int output) { browser_tool_server().serve(input, output); }

}  // namespace brindlemoor::browser
