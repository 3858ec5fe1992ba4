#include "browser/browser_tool_server.hpp"

#include "agents/browser_tool_catalogue.hpp"
#include "browser/browser_bridge.hpp"
#include "browser/browser_tool_call.hpp"
#include "browser/browser_tool_result.hpp"
#include "platform/process/pipe.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <unistd.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

constexpr int invalid_request_code = -32600;
constexpr int unsupported_method_code = -32601;
constexpr int invalid_params_code = -32602;
constexpr int tool_failed_code = -32000;
constexpr std::string_view fallback_error_line =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Browser tool failed."}})";
constexpr std::string_view default_protocol_version = "2024-11-05";
constexpr std::size_t max_protocol_version_bytes = 64;
constexpr std::size_t max_id_chars = 256;

bool is_short_ascii(std::string_view message) {
  return message.size() <= max_browser_mcp_error_message_bytes &&
         std::ranges::all_of(message, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Strings of at most 256 characters and integers that fit 64 bits; a number
// written with a fraction or an exponent is no id.
bool acceptable_id(const json& id) {
  if (id.is_string()) return support::count_chars(id.get_ref<const std::string&>()) <= max_id_chars;
  return id.is_number_integer();
}

bool acceptable_envelope(const json& request) {
  for (const auto& [member, ignored] : request.items()) {
    if (member != "jsonrpc" && member != "method" && member != "params" && member != "id") return false;
  }
  if (!acceptable_id(request.at("id"))) return false;
  const auto version = request.find("jsonrpc");
  if (version == request.end() || *version != "2.0") return false;
  const auto method = request.find("method");
  return method != request.end() && method->is_string();
}

const json* find_params(const json& request) {
  const auto params = request.find("params");
  return params == request.end() ? nullptr : &*params;
}

std::string answer_tool_call(const json& id, const json* params) {
  auto tool = parse_browser_tool_call(params);
  if (!tool) return write_browser_mcp_error(id, invalid_params_code, tool.error());
  auto reply = call_browser_bridge(*tool);
  if (!reply) return write_browser_mcp_error(id, tool_failed_code, reply.error());
  return write_browser_mcp_response(id, format_browser_tool_result(*reply));
}

std::string answer_request(const json& request) {
  const json& id = request.at("id");
  if (!acceptable_envelope(request)) return write_browser_mcp_error(id, invalid_request_code, "Invalid MCP request.");
  const auto& method = request.at("method").get_ref<const std::string&>();
  if (method == "ping") return write_browser_mcp_response(id, json::object());
  if (method == "initialize") {
    return write_browser_mcp_response(id, write_browser_mcp_initialize_result(find_params(request)));
  }
  if (method == "tools/list") {
    return write_browser_mcp_response(id, {{"tools", agents::build_browser_mcp_tool_schemas()}});
  }
  if (method == "tools/call") return answer_tool_call(id, find_params(request));
  return write_browser_mcp_error(id, unsupported_method_code, "Unsupported MCP method.");
}

// Reads lines through a buffer of its own, holding at most the line limit of
// any one line, so that an endless line cannot fill the memory.
class RequestLineReader {
 public:
  explicit RequestLineReader(int input) : input_(input) {}

  enum class Read { line, dropped, end };

  // A whole line (with its line feed when it had one), a line over the
  // limit that was read and dropped, or the end of the input.
  Read next(std::string& line) {
    line.clear();
    std::size_t length = 0;
    while (true) {
      if (start_ == end_ && !fill()) {
        if (length == 0) return Read::end;
        return length > browser_mcp_line_limit ? Read::dropped : Read::line;
      }
      const std::string_view available(buffer_.data() + start_, end_ - start_);
      const std::size_t feed = available.find('\n');
      const std::string_view piece = available.substr(0, feed == std::string_view::npos ? available.size() : feed + 1);
      start_ += piece.size();
      length += piece.size();
      if (length <= browser_mcp_line_limit) {
        line.append(piece);
      } else {
        line.clear();
      }
      if (feed != std::string_view::npos) return length > browser_mcp_line_limit ? Read::dropped : Read::line;
    }
  }

 private:
  // False at the end of the input or on a read error other than an interruption.
  bool fill() {
    while (true) {
      const ssize_t got = ::read(input_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      start_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  int input_;
  std::array<char, 8192> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Nobody may be reading any more: a failed write is given up silently.
void write_line(int output, std::string line) {
  line.push_back('\n');
  static_cast<void>(platform::write_to_pipe(output, line));
}

}  // namespace

std::string write_browser_mcp_error(const json& id, int code, std::string_view message) {
  const std::string_view shown = is_short_ascii(message) ? message : bridge_messages::tool_failed;
  try {
    return json{{"error", {{"code", code}, {"message", shown}}}, {"id", id}, {"jsonrpc", "2.0"}}.dump();
  } catch (const json::exception&) {
    return std::string(fallback_error_line);
  }
}

std::string write_browser_mcp_response(const json& id, const json& result) {
  try {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
  } catch (const json::exception&) {
    return write_browser_mcp_error(id, tool_failed_code, bridge_messages::tool_failed);
  }
}

json write_browser_mcp_initialize_result(const json* params) {
  std::string version(default_protocol_version);
  if (params != nullptr && params->is_object()) {
    const auto asked = params->find("protocolVersion");
    if (asked != params->end() && asked->is_string() &&
        asked->get_ref<const std::string&>().size() <= max_protocol_version_bytes) {
      version = asked->get<std::string>();
    }
  }
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"instructions", browser_mcp_instructions},
          {"protocolVersion", std::move(version)},
          {"serverInfo", {{"name", "brindlemoor-browser"}, {"version", "1.0.0"}}}};
}

std::optional<std::string> answer_browser_mcp_line(std::string_view line) {
  if (!support::is_valid_utf8(line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto document = support::parse_json_document(line, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object() || !document->value.contains("id")) return std::nullopt;
  return answer_request(document->value);
}

void run_browser_tool_server(int input, int output) {
  RequestLineReader reader(input);
  std::string line;
  while (true) {
    const auto read = reader.next(line);
    if (read == RequestLineReader::Read::end) return;
    if (read == RequestLineReader::Read::dropped) continue;
    if (auto answer = answer_browser_mcp_line(line)) write_line(output, std::move(*answer));
  }
}

}  // namespace brindlemoor::browser
