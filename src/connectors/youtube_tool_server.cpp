#include "connectors/youtube_tool_server.hpp"

#include <algorithm>

#include "connectors/connector_http_clients.hpp"
#include "connectors/youtube_tool_schemas.hpp"
#include "connectors/youtube_tools.hpp"
#include "platform/process/pipe.hpp"
#include "support/bounded_line_reader.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr int tool_failed_code = -32000;
constexpr std::size_t max_error_message_bytes = 256;
constexpr std::string_view tool_failed = "YouTube tool failed.";
constexpr std::string_view fallback_error_line =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"YouTube tool failed."}})";
constexpr std::string_view default_protocol_version = "2024-11-05";
constexpr std::chrono::seconds api_timeout{30};

bool is_short_ascii(std::string_view message) {
  return message.size() <= max_error_message_bytes &&
         std::ranges::all_of(message, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string write_result(const json& id, const json& result) {
  try {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
  } catch (const json::exception&) {
    return write_youtube_mcp_response(id, tool_failed);
  }
}

json initialize_result(const json& request) {
  std::string version(default_protocol_version);
  const auto params = request.find("params");
  if (params != request.end() && params->is_object()) {
    const auto asked = params->find("protocolVersion");
    if (asked != params->end() && asked->is_string()) version = asked->get<std::string>();
  }
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"instructions", youtube_mcp_instructions},
          {"protocolVersion", std::move(version)},
          {"serverInfo", {{"name", "brindlemoor-youtube"}, {"version", "1.0.0"}}}};
}

std::string answer_tool_call(const json& id, const json& request, const YoutubeToolRunner& run_tool) {
  const auto params = request.find("params");
  ToolResult value = std::unexpected(std::string(tool_failed));
  try {
    value = run_tool(params == request.end() ? json(nullptr) : *params);
  } catch (const std::exception&) {
    // A reply Google shaped unlike its documents must not end the server.
  }
  if (!value) return write_youtube_mcp_response(id, value.error());
  return write_result(id, youtube_tool_call_result(*value));
}

std::string answer_request(const json& request, std::string_view pack, const YoutubeToolRunner& run_tool) {
  const json& id = request.at("id");
  const auto& method = request.at("method").get_ref<const std::string&>();
  if (method == "ping") return write_result(id, json::object());
  if (method == "initialize") return write_result(id, initialize_result(request));
  if (method == "tools/list") return write_result(id, {{"tools", build_youtube_mcp_tool_schemas(pack)}});
  if (method == "tools/call") return answer_tool_call(id, request, run_tool);
  return write_youtube_mcp_response(id, "Unsupported MCP method.");
}

// Nobody may be reading any more: a failed write is given up silently.
void write_answer_line(int output, std::string line) {
  line.push_back('\n');
  static_cast<void>(platform::write_to_pipe(output, line));
}

}  // namespace

std::string write_youtube_mcp_response(const json& id, std::string_view sentence) {
  const std::string_view shown = is_short_ascii(sentence) ? sentence : tool_failed;
  try {
    return json{{"error", {{"code", tool_failed_code}, {"message", shown}}}, {"id", id}, {"jsonrpc", "2.0"}}.dump();
  } catch (const json::exception&) {
    return std::string(fallback_error_line);
  }
}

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
  if (!support::is_valid_utf8(line)) return {.end = true, .answer = std::nullopt};
  auto document = support::parse_json_document(support::trim_white_space(line), support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return {};
  const json& request = document->value;
  // A message without an id is a notification: never answered, not even when unknown.
  const auto method = request.find("method");
  if (!request.contains("id") || method == request.end() || !method->is_string()) return {};
  return {.end = false, .answer = answer_request(request, pack, run_tool)};
}

void serve_youtube_tools(int input, int output, std::string_view pack, const YoutubeToolRunner& run_tool) {
  // The limit counts the line feed; the reader's does not.
  support::BoundedLineReader reader(input, youtube_mcp_line_limit - 1);
  std::string line;
  while (true) {
    const auto read = reader.next(line);
    if (read == support::BoundedLineReader::Read::end || read == support::BoundedLineReader::Read::failed) return;
    if (read == support::BoundedLineReader::Read::too_long) continue;
    auto answer = answer_youtube_mcp_line(line, pack, run_tool);
    if (answer.end) return;
    if (answer.answer) write_answer_line(output, std::move(*answer.answer));
  }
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
  serve_youtube_tools(input, output, context.permission_pack,
                      [&context](const json& params) { return run_youtube_tool(context, params); });
}

}  // namespace brindlemoor::connectors
