#include "app/modes/tool_bridge.hpp"

#include "http_client/http_client.hpp"
#include "jsonrpc/mcp_tool_server.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/json/json_text.hpp"

#include <chrono>
#include <istream>
#include <optional>
#include <stop_token>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

namespace brindlemoor::app {

using http_client::HttpClient;
using http_client::HttpHeaders;

namespace {

// Members in ascending order of their names, as every answer wants them.
using nlohmann::json;

constexpr std::chrono::seconds tool_call_timeout{620};

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<json> parse(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

json text_content(std::string text) { return json::array({{{"type", "text"}, {"text", std::move(text)}}}); }

json tool_failure(std::string text) { return {{"content", text_content(std::move(text))}, {"isError", true}}; }

// The tool server's reply becomes the tool result; a failed call is a tool
// error, never a JSON-RPC error.
json call_tool(const std::string& url, const HttpHeaders& headers, const json& params, std::stop_token stop) {
  // A client of its own for each call: calls run side by side, and each
  // stops when its own call is cancelled.
  auto client = HttpClient::create({.protocol = "http", .timeout = tool_call_timeout, .stop = std::move(stop)});
  if (!client) return tool_failure(std::string(tool_connection_ended));
  auto response = client->post(url, headers, compact(params));
  if (!response) return tool_failure(std::string(tool_connection_ended));
  const auto reply = parse(response->body);
  if (!reply || !reply->is_object()) return tool_failure(std::string(tool_connection_ended));
  const auto ok = reply->find("ok");
  if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) {
    const auto value = reply->find("value");
    return {{"content", text_content(value == reply->end() ? "null" : compact(*value))}};
  }
  const auto error = reply->find("error");
  if (error != reply->end() && error->is_string()) return tool_failure(error->get<std::string>());
  return tool_failure(std::string(tool_connection_ended));
}

// Only a listing with a text name can be declared; any other entry is no tool.
std::vector<jsonrpc::McpTool> declare_bridged_tools(std::string_view definitions,
                                                    const jsonrpc::McpToolHandler& forward) {
  std::vector<jsonrpc::McpTool> tools;
  const json listings = parse(definitions).value_or(json::array());
  if (!listings.is_array()) return tools;
  for (const auto& listing : listings) {
    if (listing.is_object() && listing.contains("name") && listing["name"].is_string()) {
      tools.push_back(jsonrpc::declare_listed_mcp_tool(listing, forward));
      tools.back().argument_limit = tool_bridge_argument_limit;
    }
  }
  return tools;
}

// The answers agents of the bridge already rely on.
jsonrpc::McpServerRules bridge_rules(jsonrpc::McpToolHandler forward) {
  return {.strict_envelope = false,
          .unknown_method_message = "Unknown method",
          .announce_list_unchanged = false,
          // The tool server knows its tools; a name the listing lacks is its to refuse.
          .unlisted_call = std::move(forward)};
}

platform::UniqueFd bridge_memory_file() { return platform::UniqueFd(::memfd_create("bm-tool-bridge", MFD_CLOEXEC)); }

bool bridge_rewind(const platform::UniqueFd& file) { return file.valid() && ::lseek(file.get(), 0, SEEK_SET) == 0; }

void bridge_copy_out(int file, std::ostream& out) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.write(buffer, got);
  }
  out.flush();
}

void serve_bridge(std::uint16_t port, std::string_view token, int input, int output,
                  std::string_view tool_definitions, jsonrpc::McpInputEnd at_end) {
  const std::string url = fmt::format("http://127.0.0.1:{}/tool", port);
  const HttpHeaders headers = {{"Authorization", fmt::format("Bearer {}", token)},
                               {"Content-Type", "application/json"}};
  const jsonrpc::McpToolHandler forward = [&](const json& params, const jsonrpc::McpToolReply& reply) {
    // A tool the listing lacks has the same limit: the tool server reads no more.
    if (jsonrpc::mcp_argument_bytes(params) > tool_bridge_argument_limit) {
      return reply.fail(jsonrpc::invalid_params, jsonrpc::mcp_argument_limit_message(tool_bridge_argument_limit));
    }
    reply.answer(call_tool(url, headers, params, reply.stop_token()));
  };
  const jsonrpc::McpToolServer server({.name = "brindlemoor_agents", .version = "1", .instructions = ""},
                                      declare_bridged_tools(tool_definitions, forward), bridge_rules(forward));
  server.serve(input, output, at_end);
}

}  // namespace

int run_personal_agent_tool_bridge(std::uint16_t port, std::string_view token, int input, int output,
                                   std::string_view tool_definitions) {
  serve_bridge(port, token, input, output, tool_definitions, jsonrpc::McpInputEnd::cancel_calls);
  return 0;
}

int run_personal_agent_tool_bridge(std::uint16_t port, std::string_view token, std::istream& in, std::ostream& out,
                                   std::string_view tool_definitions) {
  // The server reads and writes descriptors: the stream's text is served from
  // a file in memory, and the answers are handed on once it has ended.
  std::ostringstream text;
  text << in.rdbuf();  // a read error ends the input like its end
  const platform::UniqueFd input = bridge_memory_file();
  const platform::UniqueFd output = bridge_memory_file();
  if (!input.valid() || !output.valid() || !platform::write_to_pipe(input.get(), text.view()) ||
      !bridge_rewind(input)) {
    return 0;
  }
  // Input handed over whole has ended before any call is answered: every
  // answer is awaited.
  serve_bridge(port, token, input.get(), output.get(), tool_definitions, jsonrpc::McpInputEnd::finish_calls);
  if (bridge_rewind(output)) bridge_copy_out(output.get(), out);
  return 0;
}

}  // namespace brindlemoor::app
