#include "jsonrpc/mcp_tool_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "jsonrpc/envelope.hpp"
#include "jsonrpc/framing.hpp"
#include "jsonrpc/line_loop.hpp"
#include "platform/process/pipe.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::jsonrpc {

using nlohmann::json;

namespace {

constexpr std::size_t max_mcp_id_chars = 256;
constexpr std::string_view invalid_request_message = "Invalid MCP request.";
constexpr std::string_view parse_error_message = "Parse error";
constexpr std::string_view unknown_tool_message = "Unknown tool.";
constexpr std::string_view invalid_call_message = "Invalid tool call.";

bool is_short_ascii(std::string_view message) {
  return message.size() <= mcp_error_message_limit &&
         std::ranges::all_of(message, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string mcp_error_line(const json& id, int code, std::string_view message, std::string_view failure_message) {
  const std::string_view shown = is_short_ascii(message) ? message : failure_message;
  try {
    return error_envelope(id, {code, std::string(shown), nullptr}).dump();
  } catch (const json::exception&) {
    // An id or message that cannot be written as UTF-8 still gets its answer.
    return error_envelope(nullptr, {code, std::string(failure_message), nullptr})
        .dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

std::string mcp_result_line(const json& id, const json& result, std::string_view failure_message) {
  try {
    return result_envelope(id, result).dump();
  } catch (const json::exception&) {
    return mcp_error_line(id, mcp_tool_failed, failure_message, failure_message);
  }
}

// Strings of at most 256 characters and integers that fit 64 bits; a number
// written with a fraction or an exponent is no id.
bool acceptable_id(const json& id) {
  if (id.is_string()) return support::count_chars(id.get_ref<const std::string&>()) <= max_mcp_id_chars;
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

const json* find_member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

class McpAnswers {
 public:
  McpAnswers(McpToolServer::Writer write, std::string failure_message)
      : write_(std::move(write)), failure_message_(std::move(failure_message)) {}

  void write(std::string line) {
    std::lock_guard lock(write_mutex_);
    write_(std::move(line));
  }
  void write_error(const json& id, int code, std::string_view message) {
    write(mcp_error_line(id, code, message, failure_message_));
  }
  void write_result(const json& id, const json& result) { write(mcp_result_line(id, result, failure_message_)); }

  void call_taken() {
    std::lock_guard lock(owed_mutex_);
    ++owed_;
  }
  void call_answered() {
    std::lock_guard lock(owed_mutex_);
    if (--owed_ == 0) settled_.notify_all();
  }
  void wait_until_settled() {
    std::unique_lock lock(owed_mutex_);
    settled_.wait(lock, [this] { return owed_ == 0; });
  }

  const std::string& failure_message() const { return failure_message_; }

 private:
  McpToolServer::Writer write_;
  std::string failure_message_;
  std::mutex write_mutex_;
  std::mutex owed_mutex_;
  std::condition_variable settled_;
  std::size_t owed_ = 0;
};

struct McpToolReply::State {
  State(std::shared_ptr<McpAnswers> owner, json call_id) : answers(std::move(owner)), id(std::move(call_id)) {
    answers->call_taken();
  }
  ~State() { fail(mcp_tool_failed, answers->failure_message()); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void answer(const json& result) {
    if (answered.exchange(true)) return;
    answers->write_result(id, result);
    answers->call_answered();
  }
  void fail(int code, std::string_view message) {
    if (answered.exchange(true)) return;
    answers->write_error(id, code, message);
    answers->call_answered();
  }

  std::shared_ptr<McpAnswers> answers;
  json id;
  std::atomic<bool> answered = false;
};

void McpToolReply::answer(json result) const { state_->answer(result); }

void McpToolReply::fail(int code, std::string_view message) const { state_->fail(code, message); }

std::string negotiate_mcp_protocol_version(const json* params) {
  if (params != nullptr && params->is_object()) {
    const auto asked = params->find("protocolVersion");
    if (asked != params->end() && asked->is_string() &&
        asked->get_ref<const std::string&>().size() <= mcp_protocol_version_limit) {
      return asked->get<std::string>();
    }
  }
  return std::string(mcp_default_protocol_version);
}

McpTool declare_listed_mcp_tool(const json& listing, McpToolHandler handler) {
  McpTool tool{.name = listing.value("name", ""),
               .description = listing.value("description", ""),
               .input_schema = listing.value("inputSchema", json::object()),
               .extra = json::object(),
               .handler = std::move(handler)};
  for (const auto& [member, value] : listing.items()) {
    if (member != "name" && member != "description" && member != "inputSchema") tool.extra[member] = value;
  }
  return tool;
}

McpToolServer::McpToolServer(McpServerIdentity identity, std::vector<McpTool> tools, McpServerRules rules)
    : identity_(std::move(identity)), tools_(std::move(tools)), listing_(json::array()), rules_(std::move(rules)) {
  for (const auto& tool : tools_) {
    json entry = tool.extra;
    entry["name"] = tool.name;
    entry["description"] = tool.description;
    entry["inputSchema"] = tool.input_schema;
    listing_.push_back(std::move(entry));
  }
}

bool McpToolServer::take_line(std::string_view line, const Writer& write) const {
  return take(line, std::make_shared<McpAnswers>(write, rules_.failure_message));
}

McpToolServer::LineAnswer McpToolServer::answer_line(std::string_view line) const {
  // Shared with the writer: a call answered after this returns writes into
  // a place that is still there, and is lost.
  struct Written {
    std::mutex mutex;
    std::optional<std::string> line;
  };
  auto written = std::make_shared<Written>();
  LineAnswer answer;
  answer.end = !take_line(line, [written](std::string text) {
    std::lock_guard lock(written->mutex);
    written->line = std::move(text);
  });
  std::lock_guard lock(written->mutex);
  answer.answer = written->line;
  return answer;
}

void McpToolServer::serve(int input, int output) const {
  const auto answers = std::make_shared<McpAnswers>(
      [output](const std::string& line) {
        static_cast<void>(platform::write_to_pipe(output, encode_frame(Framing::newline, line)));
      },
      rules_.failure_message);
  // The limit counts the line feed; the loop's does not.
  serve_lines(input, {.limit = rules_.line_limit - 1, .end_on_too_long = rules_.end_on_too_long_line},
              [&](std::string_view line) { return take(line, answers); });
  answers->wait_until_settled();
}

bool McpToolServer::take(std::string_view line, const std::shared_ptr<McpAnswers>& answers) const {
  if (!support::is_valid_utf8(line)) return !rules_.end_on_invalid_utf8;
  auto document = support::parse_json_document(support::trim_white_space(line), support::DuplicateKeys::keep_last);
  if (!document) {
    if (rules_.answer_parse_errors) answers->write_error(nullptr, parse_error, parse_error_message);
    return true;
  }
  const json& request = document->value;
  if (!request.is_object()) {
    if (rules_.answer_non_objects) answers->write_error(nullptr, invalid_request, invalid_request_message);
    return true;
  }
  // A message without an id is a notification: never answered, not even when unknown.
  const json* id = find_member(request, "id");
  if (id == nullptr) return true;
  if (rules_.strict_envelope && !acceptable_envelope(request)) {
    answers->write_error(*id, invalid_request, invalid_request_message);
    return true;
  }
  const json* method = find_member(request, "method");
  if (method == nullptr || !method->is_string()) {
    if (rules_.answer_missing_method) answers->write_error(*id, rules_.unknown_method_code, rules_.unknown_method_message);
    return true;
  }
  dispatch(*id, method->get_ref<const std::string&>(), find_member(request, "params"), answers);
  return true;
}

void McpToolServer::dispatch(const json& id, const std::string& method, const json* params,
                             const std::shared_ptr<McpAnswers>& answers) const {
  if (method == "ping") return answers->write_result(id, json::object());
  if (method == "initialize") return answers->write_result(id, initialize_result(params));
  if (method == "tools/list") return answers->write_result(id, {{"tools", listing_}});
  if (method == "tools/call") return call_tool(id, params, answers);
  answers->write_error(id, rules_.unknown_method_code, rules_.unknown_method_message);
}

void McpToolServer::call_tool(const json& id, const json* params, const std::shared_ptr<McpAnswers>& answers) const {
  const McpToolReply reply(std::make_shared<McpToolReply::State>(answers, id));
  const json given = params == nullptr ? json(nullptr) : *params;
  const json* name = given.is_object() ? find_member(given, "name") : nullptr;
  const bool named = name != nullptr && name->is_string();
  const auto tool =
      named ? std::ranges::find(tools_, name->get_ref<const std::string&>(), &McpTool::name) : tools_.end();
  try {
    if (tool != tools_.end()) return tool->handler(given, reply);
    if (rules_.unlisted_call) return rules_.unlisted_call(given, reply);
  } catch (const std::exception&) {
    // A reply shaped unlike its documents must not end the server.
    return reply.fail(mcp_tool_failed, rules_.failure_message);
  }
  reply.fail(invalid_params, named ? unknown_tool_message : invalid_call_message);
}

json McpToolServer::initialize_result(const json* params) const {
  const json tools_capability = rules_.announce_list_unchanged ? json{{"listChanged", false}} : json::object();
  json result = {{"capabilities", {{"tools", tools_capability}}},
                 {"protocolVersion", negotiate_mcp_protocol_version(params)},
                 {"serverInfo", {{"name", identity_.name}, {"version", identity_.version}}}};
  if (!identity_.instructions.empty()) result["instructions"] = identity_.instructions;
  return result;
}

}  // namespace brindlemoor::jsonrpc
