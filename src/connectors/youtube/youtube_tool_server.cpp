#include "connectors/youtube/youtube_tool_server.hpp"

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/youtube/youtube_tool_schemas.hpp"
#include "connectors/youtube/youtube_tools.hpp"
#include "jsonrpc/mcp_tool_server.hpp"
#include "support/text/utf8.hpp"

#include <mutex>

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds api_timeout{30};

void answer_youtube_call(const YoutubeToolRunner& run_tool, int refusal_code, const json& params,
                         const jsonrpc::McpToolReply& reply) {
  const ToolResult value = run_tool(params);
  if (!value) return reply.fail(refusal_code, value.error());
  reply.answer(youtube_tool_call_result(*value));
}

jsonrpc::McpToolServer build_youtube_tool_server(std::string_view pack, const YoutubeToolRunner& run_tool) {
  std::vector<jsonrpc::McpTool> tools;
  for (const auto& listing : build_youtube_mcp_tool_schemas(pack)) {
    tools.push_back(jsonrpc::declare_listed_mcp_tool(listing, [&run_tool](const json& params, const auto& reply) {
      answer_youtube_call(run_tool, jsonrpc::mcp_tool_failed, params, reply);
    }));
  }
  // The runner has the sentence for each call it cannot take: a name
  // outside the pack is an unknown tool, a call without one a failed call.
  const auto unlisted = [&run_tool](const json& params, const jsonrpc::McpToolReply& reply) {
    const bool named = params.is_object() && params.contains("name") && params.at("name").is_string();
    answer_youtube_call(run_tool, named ? jsonrpc::invalid_params : jsonrpc::mcp_tool_failed, params, reply);
  };
  // Agents already rely on requests without the protocol's version member.
  return jsonrpc::McpToolServer({.name = "brindlemoor-youtube",
                                 .version = "1.0.0",
                                 .instructions = std::string(youtube_mcp_instructions)},
                                std::move(tools),
                                {.strict_envelope = false,
                                 .failure_message = "YouTube tool failed.",
                                 .unlisted_call = unlisted});
}

}  // namespace

json youtube_tool_call_result(const json& value) {
  std::string text;
  try {
    text = value.dump(2);
  } catch (const json::exception&) {
    text = "{}";
  }
  if (text.size() > youtube_tool_text_limit)
    text = std::string(support::cut_at_byte_limit(text, youtube_tool_text_limit));
  return {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"structuredContent", value}};
}

YoutubeLineAnswer answer_youtube_mcp_line(std::string_view line, std::string_view pack,
                                          const YoutubeToolRunner& run_tool) {
  return {.answer = build_youtube_tool_server(pack, run_tool).answer_line(line)};
}

void serve_youtube_tools(int input, int output, std::string_view pack, const YoutubeToolRunner& run_tool) {
  build_youtube_tool_server(pack, run_tool).serve(input, output);
}

void run_youtube_tool_bridge(platform::CredentialVault& vault, const YoutubeBridgeArguments& arguments, int input,
                             int output) {
  auto credential = load_youtube_credential(vault, arguments.connection);
  if (!credential || !*credential) return;
  auto client = build_youtube_http_client(api_timeout);
  if (!client) return;
  auto access = refresh_youtube_access_token(*client, **credential);
  if (!access) return;
  YouTubeToolContext context{.connection_id = arguments.connection,
                             .channel_id = arguments.channel,
                             .permission_pack = arguments.permission_pack,
                             .root = arguments.root,
                             .credential = std::move(**credential),
                             .client = std::move(*client),
                             .token_mutex = {},
                             .access = std::move(*access)};
  // The context's one HTTP client serves one call at a time; the calls still
  // run beside the reading, so that ping and cancelling are never held.
  std::mutex one_call;
  serve_youtube_tools(input, output, context.permission_pack, [&context, &one_call](const json& params) {
    std::lock_guard calling(one_call);
    return run_youtube_tool(context, params);
  });
}

}  // namespace brindlemoor::connectors
