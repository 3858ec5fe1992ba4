#include "jsonrpc/mcp_tool_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "jsonrpc/line_loop.hpp"
#include "jsonrpc/mcp_calls.hpp"
#include "jsonrpc/peer.hpp"
#include "platform/process/pipe.hpp"

namespace brindlemoor::jsonrpc {

using nlohmann::json;

namespace {

constexpr std::string_view invalid_request_message = "Invalid MCP request.";
constexpr std::string_view unknown_tool_message = "Unknown tool.";
constexpr std::string_view invalid_call_message = "Invalid tool call.";
// Answers are as long as their results: a page's picture may take megabytes.
// The lines read are held to the server's line limit before the peer sees them.
constexpr std::size_t mcp_message_limit = 1U << 30U;

bool is_short_ascii(std::string_view message) {
  return message.size() <= mcp_error_message_limit &&
         std::ranges::all_of(message, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const json* find_member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string listed_description(const McpTool& tool) {
  if (tool.argument_limit == 0) return tool.description;
  const std::string limit = fmt::format("Its arguments may take at most {} bytes of JSON.", tool.argument_limit);
  return tool.description.empty() ? limit : fmt::format("{} {}", tool.description, limit);
}

// The calls a session has taken and not answered yet, which may outlive the
// session in the hands of a tool.
struct McpCallBook {
  std::mutex mutex;
  std::condition_variable settled;
  std::size_t owed = 0;

  void taken() {
    std::lock_guard lock(mutex);
    ++owed;
  }
  void answered() {
    std::lock_guard lock(mutex);
    if (--owed == 0) settled.notify_all();
  }
  void wait_until_settled() {
    std::unique_lock lock(mutex);
    settled.wait(lock, [this] { return owed == 0; });
  }
};

}  // namespace

struct McpToolReply::State {
  State(Responder given, std::string failure, std::shared_ptr<McpCallBook> calls)
      : responder(std::move(given)), failure_message(std::move(failure)), book(std::move(calls)) {
    book->taken();
  }
  ~State() { fail(mcp_tool_failed, failure_message); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void answer(json result) {
    settle([&](Responder& taken) { static_cast<void>(taken.result(std::move(result))); });
  }
  void fail(int code, std::string_view message) {
    const std::string_view shown = is_short_ascii(message) ? message : std::string_view(failure_message);
    settle([&](Responder& taken) { static_cast<void>(taken.error({code, std::string(shown), nullptr})); });
  }
  // The client withdrew the call: it hears nothing more of it.
  void withdrawn() {
    auto taken = take();
    if (!taken) return;
    taken->drop();
    book->answered();
  }

  template <typename Send>
  void settle(Send send) {
    auto taken = take();
    if (!taken) return;
    if (!call) {
      // Refused before its call was opened: nothing can withdraw it.
      send(*taken);
    } else if (!call->answer([&] { send(*taken); })) {
      taken->drop();
    }
    book->answered();
  }

  std::optional<Responder> take() {
    std::lock_guard lock(mutex);
    std::optional<Responder> taken = std::move(responder);
    responder.reset();
    return taken;
  }

  std::mutex mutex;
  std::optional<Responder> responder;
  const std::string failure_message;
  const std::shared_ptr<McpCallBook> book;
  // Set once, before the reply is handed to a tool.
  std::shared_ptr<McpCall> call;
};

void McpToolReply::answer(json result) const { state_->answer(std::move(result)); }

void McpToolReply::fail(int code, std::string_view message) const { state_->fail(code, message); }

std::stop_token McpToolReply::stop_token() const { return state_->call->stop_token(); }

// One client's connection: the peer reading its lines and the calls it made.
class McpSession {
 public:
  McpSession(const McpToolServer& server, WriteBytes write, bool threaded)
      : server_(server),
        rules_(server.rules_),
        threaded_(threaded),
        peer_(PeerOptions{.framing = Framing::newline,
                          .message_limit = mcp_message_limit,
                          .write = std::move(write),
                          .on_request = [this](const std::string& method, json params,
                                               Responder responder) { take_request(method, std::move(params), std::move(responder)); },
                          .on_notification = [this](const std::string& method,
                                                    json params) { take_notification(method, params); },
                          .on_unawaited_answer = {},
                          .fault_text = {},
                          .strict_requests = server.rules_.strict_envelope,
                          .invalid_request_text = std::string(invalid_request_message)}) {}

  McpSession(const McpSession&) = delete;
  McpSession& operator=(const McpSession&) = delete;
  ~McpSession() { calls_.stop(); }

  void take_line(std::string_view line) {
    static_cast<void>(peer_.feed(line));
    static_cast<void>(peer_.feed("\n"));
  }

  void finish(McpInputEnd at_end) {
    if (at_end == McpInputEnd::cancel_calls) {
      calls_.cancel_all();
    } else {
      book_->wait_until_settled();
    }
    calls_.stop();
    // An answer that comes later has nobody left to read it.
    peer_.close("The MCP input ended.");
  }

 private:
  void take_request(const std::string& method, json params, Responder responder) {
    if (method == "ping") {
      static_cast<void>(responder.result(json::object()));
    } else if (method == "initialize") {
      static_cast<void>(responder.result(initialize_result(params)));
    } else if (method == "tools/list") {
      static_cast<void>(responder.result({{"tools", server_.listing_}}));
    } else if (method == "tools/call") {
      start_call(std::move(params), std::move(responder));
    } else {
      static_cast<void>(responder.error({method_not_found, rules_.unknown_method_message, nullptr}));
    }
  }

  void take_notification(const std::string& method, const json& params) {
    if (method == "notifications/cancelled") calls_.withdraw(params);
  }

  json initialize_result(const json& params) const {
    const json tools_capability = rules_.announce_list_unchanged ? json{{"listChanged", false}} : json::object();
    json result = {{"capabilities", {{"tools", tools_capability}}},
                   {"protocolVersion", negotiate_mcp_protocol_version(&params)},
                   {"serverInfo", {{"name", server_.identity_.name}, {"version", server_.identity_.version}}}};
    if (!server_.identity_.instructions.empty()) result["instructions"] = server_.identity_.instructions;
    return result;
  }

  void start_call(json params, Responder responder) {
    const json id = responder.id();
    auto state = std::make_shared<McpToolReply::State>(std::move(responder), rules_.failure_message, book_);
    auto call = calls_.open(id, [weak = std::weak_ptr(state)] {
      if (const auto withdrawn = weak.lock()) withdrawn->withdrawn();
    });
    if (!call) return state->fail(call.error().code, call.error().message);
    state->call = *call;
    if (!threaded_) return run_call(params, McpToolReply(std::move(state)));
    const auto started = calls_.run(*call, [this, params = std::move(params), state]() mutable {
      run_call(params, McpToolReply(std::move(state)));
    });
    if (started == McpStart::busy) {
      const RpcError busy = mcp_busy_error();
      state->fail(busy.code, busy.message);
    } else if (started == McpStart::failed) {
      state->fail(mcp_tool_failed, rules_.failure_message);
    }
  }

  void run_call(const json& params, const McpToolReply& reply) const {
    const json* name = params.is_object() ? find_member(params, "name") : nullptr;
    const bool named = name != nullptr && name->is_string();
    const auto& tools = server_.tools_;
    const auto tool =
        named ? std::ranges::find(tools, name->get_ref<const std::string&>(), &McpTool::name) : tools.end();
    try {
      if (tool != tools.end()) {
        if (tool->argument_limit != 0 && mcp_argument_bytes(params) > tool->argument_limit) {
          return reply.fail(invalid_params, mcp_argument_limit_message(tool->argument_limit));
        }
        return tool->handler(params, reply);
      }
      if (rules_.unlisted_call) return rules_.unlisted_call(params, reply);
    } catch (const std::exception&) {
      // A reply shaped unlike its documents must not end the server.
      return reply.fail(mcp_tool_failed, rules_.failure_message);
    }
    reply.fail(invalid_params, named ? unknown_tool_message : invalid_call_message);
  }

  const McpToolServer& server_;
  const McpServerRules& rules_;
  const bool threaded_;
  const std::shared_ptr<McpCallBook> book_ = std::make_shared<McpCallBook>();
  Peer peer_;

  // Last: its threads end before anything they use is gone.
  McpCalls calls_;
};

std::string negotiate_mcp_protocol_version(const json* params) {
  if (params == nullptr || !params->is_object()) return std::string(mcp_default_protocol_version);
  const auto asked = params->find("protocolVersion");
  if (asked == params->end() || !asked->is_string()) return std::string(mcp_default_protocol_version);
  const auto& text = asked->get_ref<const std::string&>();
  if (std::ranges::find(mcp_protocol_versions, text) != mcp_protocol_versions.end()) return text;
  return std::string(mcp_protocol_versions.front());
}

std::size_t mcp_argument_bytes(const json& params) {
  const json* arguments = params.is_object() ? find_member(params, "arguments") : nullptr;
  if (arguments == nullptr) return 0;
  return arguments->dump(-1, ' ', false, json::error_handler_t::replace).size();
}

std::string mcp_argument_limit_message(std::size_t limit) {
  return fmt::format("The tool arguments exceed the limit of {} bytes.", limit);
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
    entry["description"] = listed_description(tool);
    entry["inputSchema"] = tool.input_schema;
    listing_.push_back(std::move(entry));
  }
}

std::optional<std::string> McpToolServer::answer_line(std::string_view line) const {
  // Shared with the writer: a call answered after this returns writes into
  // a place that is still there, and is lost.
  struct Written {
    std::mutex mutex;
    std::optional<std::string> line;
  };
  auto written = std::make_shared<Written>();
  {
    McpSession session(
        *this,
        [written](std::string bytes) -> std::expected<void, std::string> {
          if (bytes.ends_with('\n')) bytes.pop_back();
          std::lock_guard lock(written->mutex);
          written->line = std::move(bytes);
          return {};
        },
        false);
    session.take_line(line);
  }
  std::lock_guard lock(written->mutex);
  return written->line;
}

void McpToolServer::serve(int input, int output, McpInputEnd at_end) const {
  McpSession session(
      *this,
      [output](std::string bytes) -> std::expected<void, std::string> {
        if (!platform::write_to_pipe(output, bytes)) return std::unexpected(std::string("The MCP output is closed."));
        return {};
      },
      true);
  // The limit counts the line feed; the loop's does not.
  serve_lines(input, {.limit = rules_.line_limit - 1, .end_on_too_long = false}, [&](std::string_view line) {
    session.take_line(line);
    return true;
  });
  session.finish(at_end);
}

}  // namespace brindlemoor::jsonrpc
