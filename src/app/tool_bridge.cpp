#include "app/tool_bridge.hpp"

#include "http_client/http_client.hpp"
#include "support/json_text.hpp"

#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::app {

using http_client::HttpClient;
using http_client::HttpHeaders;

namespace {

// Members in ascending order of their names, as every answer wants them.
using nlohmann::json;

constexpr std::chrono::seconds tool_call_timeout{620};
constexpr std::string_view default_protocol_version = "2024-11-05";

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<json> parse(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

enum class LineRead { line, end };

// Reads up to and including the next line feed, but never more than one
// byte past the limit, so that an endless line cannot fill the memory.
LineRead read_line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return LineRead::end;
  while (line.size() <= tool_bridge_line_limit) {
    int c = std::char_traits<char>::eof();
    try {
      c = buffer->sbumpc();
    } catch (...) {
      return LineRead::end;  // a read error ends the bridge like the end of input
    }
    if (c == std::char_traits<char>::eof()) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line.empty() ? LineRead::end : LineRead::line;
}

json text_content(std::string text) { return json::array({{{"type", "text"}, {"text", std::move(text)}}}); }

json tool_failure(std::string text) { return {{"content", text_content(std::move(text))}, {"isError", true}}; }

// The tool server's reply becomes the tool result; a failed call is a tool
// error, never a JSON-RPC error.
json call_tool(HttpClient& client, const std::string& url, const HttpHeaders& headers, const json& request) {
  const auto params = request.find("params");
  const std::string body = params == request.end() ? "null" : compact(*params);
  auto response = client.post(url, headers, body);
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

json initialize_result(const json& request) {
  std::string version(default_protocol_version);
  if (const auto params = request.find("params"); params != request.end() && params->is_object()) {
    if (const auto asked = params->find("protocolVersion"); asked != params->end() && asked->is_string()) {
      version = asked->get<std::string>();
    }
  }
  return {{"capabilities", {{"tools", json::object()}}},
          {"protocolVersion", std::move(version)},
          {"serverInfo", {{"name", "brindlemoor_agents"}, {"version", "1"}}}};
}

}  // namespace

int run_personal_agent_tool_bridge(std::uint16_t port, std::string_view token, std::istream& in, std::ostream& out,
                                   std::string_view tool_definitions) {
  auto client = HttpClient::create({.protocol = "http", .timeout = tool_call_timeout});
  if (!client) return 0;
  const std::string url = fmt::format("http://127.0.0.1:{}/tool", port);
  const HttpHeaders headers = {{"Authorization", fmt::format("Bearer {}", token)},
                               {"Content-Type", "application/json"}};
  json tools = parse(tool_definitions).value_or(json::array());
  if (!tools.is_array()) tools = json::array();

  std::string line;
  while (read_line(in, line) == LineRead::line) {
    if (line.size() > tool_bridge_line_limit) break;
    const auto request = parse(line);
    if (!request || !request->is_object() || !request->contains("id")) continue;

    const auto method_member = request->find("method");
    const std::string method =
        method_member != request->end() && method_member->is_string() ? method_member->get<std::string>() : "";
    json response = {{"id", request->at("id")}, {"jsonrpc", "2.0"}};
    if (method == "ping") {
      response["result"] = json::object();
    } else if (method == "initialize") {
      response["result"] = initialize_result(*request);
    } else if (method == "tools/list") {
      response["result"] = {{"tools", tools}};
    } else if (method == "tools/call") {
      response["result"] = call_tool(*client, url, headers, *request);
    } else {
      response["error"] = {{"code", -32601}, {"message", "Unknown method"}};
    }
    // Nobody may be reading any more; the next line decides whether to go on.
    out << compact(response) << '\n';
    out.flush();
    out.clear();
  }
  return 0;
}

}  // namespace brindlemoor::app
