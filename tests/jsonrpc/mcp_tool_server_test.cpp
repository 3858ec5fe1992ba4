#include "jsonrpc/mcp_tool_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brindlemoor::jsonrpc {
namespace {

using nlohmann::json;

json error_answer(const json& id, int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// One tool that echoes its arguments, one that fails with its argument's
// text, one that throws, and one that drops its reply unanswered.
std::vector<McpTool> test_tools() {
  const json schema = {{"type", "object"}};
  return {
      {.name = "echo",
       .description = "Echoes.",
       .input_schema = schema,
       .extra = {{"annotations", {{"readOnlyHint", true}}}},
       .handler = [](const json& params, const McpToolReply& reply) { reply.answer(params.at("arguments")); }},
      {.name = "refuse",
       .description = "Refuses.",
       .input_schema = schema,
       .extra = json::object(),
       .handler =
           [](const json& params, const McpToolReply& reply) {
             reply.fail(invalid_params, params.at("arguments").at("why").get<std::string>());
           }},
      {.name = "throw",
       .description = "Throws.",
       .input_schema = schema,
       .extra = json::object(),
       .handler = [](const json&, const McpToolReply&) { throw std::runtime_error("broken"); }},
      {.name = "drop",
       .description = "Drops.",
       .input_schema = schema,
       .extra = json::object(),
       .handler = [](const json&, const McpToolReply&) {}},
  };
}

McpToolServer test_server(McpServerRules rules = {}) {
  return McpToolServer({.name = "test", .version = "1", .instructions = ""}, test_tools(), std::move(rules));
}

std::optional<json> answer(const McpToolServer& server, std::string_view line) {
  const auto answered = server.answer_line(line);
  if (!answered) return std::nullopt;
  return json::parse(*answered);
}

TEST(McpToolServer, AnswersEachFaultWithItsStandardCode) {
  const auto server = test_server();
  const std::pair<std::string, std::optional<json>> cases[] = {
      {"not json", error_answer(nullptr, -32700, "Parse error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\",\"params\":\"\xff\"}", error_answer(nullptr, -32700, "Parse error")},
      {"[1]", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {"7", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":1})", error_answer(1, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping","extra":0})", error_answer(2, -32600, "Invalid MCP request.")},
      {R"({"id":2,"method":"ping"})", error_answer(2, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})", error_answer(2, -32601, "Unsupported MCP method.")},
      {R"({"jsonrpc":"2.0","method":"resources/list"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      // A client's answer to a request of ours is no request to answer.
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":4,"method":"ping"})", json{{"id", 4}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"fly"}})",
       error_answer(5, -32602, "Unknown tool.")},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":7}})",
       error_answer(6, -32602, "Invalid tool call.")},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})", error_answer(7, -32602, "Invalid tool call.")},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"refuse","arguments":{"why":"No."}}})",
       error_answer(8, -32602, "No.")},
      // A message that may not be shown becomes the server's failure
      // message; a tool that throws and a reply left unanswered end as the
      // server's failure, and the server goes on.
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"refuse","arguments":{"why":"é"}}})",
       error_answer(9, -32602, "Tool failed.")},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"throw"}})",
       error_answer(10, -32000, "Tool failed.")},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"drop"}})",
       error_answer(11, -32000, "Tool failed.")},
      {R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"echo","arguments":{"a":1}}})",
       json{{"id", "c"}, {"jsonrpc", "2.0"}, {"result", {{"a", 1}}}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(answer(server, line), expected) << line;
}

TEST(McpToolServer, ALenientServerTakesRequestsWithoutTheVersionMemberAndKeepsItsOwnWords) {
  const auto server = test_server({.strict_envelope = false,
                                   .unknown_method_message = "Unknown method",
                                   .announce_list_unchanged = false,
                                   .failure_message = "Own failure."});
  const std::pair<std::string, std::optional<json>> cases[] = {
      {R"({"id":1,"method":"ping","extra":0})", json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
      {R"({"id":1})", error_answer(1, -32600, "Invalid MCP request.")},
      {R"({"id":2,"method":5})", error_answer(2, -32600, "Invalid MCP request.")},
      {R"({"id":null,"method":"x"})", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"id":3,"method":"x"})", error_answer(3, -32601, "Unknown method")},
      {R"({"method":5})", std::nullopt},
      {R"({"id":4,"method":"tools/call","params":{"name":"throw"}})", error_answer(4, -32000, "Own failure.")},
      {R"({"id":5,"method":"initialize"})",
       json{{"id", 5},
            {"jsonrpc", "2.0"},
            {"result",
             {{"capabilities", {{"tools", json::object()}}},
              {"protocolVersion", "2024-11-05"},
              {"serverInfo", {{"name", "test"}, {"version", "1"}}}}}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(answer(server, line), expected) << line;
}

TEST(McpToolServer, NegotiatesTheClientsVersionWhenItIsOneWeSpeakAndOursOtherwise) {
  const std::pair<json, std::string> cases[] = {
      {json{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {json{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
      {json{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      // One we do not know is answered with the newest we speak.
      {json{{"protocolVersion", "2099-01-01"}}, "2025-06-18"},
      {json{{"protocolVersion", std::string(64, 'v')}}, "2025-06-18"},
      {json{{"protocolVersion", ""}}, "2025-06-18"},
      {json{{"protocolVersion", 7}}, "2024-11-05"},
      {json::object(), "2024-11-05"},
      {json("text"), "2024-11-05"},
  };
  for (const auto& [params, version] : cases) EXPECT_EQ(negotiate_mcp_protocol_version(&params), version) << params;
  EXPECT_EQ(negotiate_mcp_protocol_version(nullptr), "2024-11-05");

  const auto initialized =
      answer(McpToolServer({.name = "n", .version = "2", .instructions = "Use it."}, {}),
             R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  EXPECT_EQ(initialized,
            (json{{"id", 1},
                  {"jsonrpc", "2.0"},
                  {"result",
                   {{"capabilities", {{"tools", {{"listChanged", false}}}}},
                    {"instructions", "Use it."},
                    {"protocolVersion", "2025-03-26"},
                    {"serverInfo", {{"name", "n"}, {"version", "2"}}}}}}));
}

TEST(McpToolServer, ListsTheDeclaredToolsInTheirOrderWithTheirOwnMembers) {
  const json listing = {{"annotations", {{"readOnlyHint", true}}},
                        {"description", "Echoes."},
                        {"inputSchema", {{"type", "object"}}},
                        {"name", "echo"},
                        {"title", "Echo"}};
  const McpToolServer server({.name = "n", .version = "1", .instructions = ""},
                             {declare_listed_mcp_tool(listing, {}), test_tools()[1]});
  const auto listed = answer(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(listed);
  const json& tools = (*listed)["result"]["tools"];
  ASSERT_EQ(tools.size(), 2U);
  EXPECT_EQ(tools[0], listing);
  EXPECT_EQ(tools[1]["name"], "refuse");
}

TEST(McpToolServer, AToolsArgumentLimitStandsInItsDescriptionAndRefusesALongerCall) {
  std::vector<McpTool> tools = test_tools();
  tools[0].argument_limit = 16;
  const McpToolServer server({.name = "n", .version = "1", .instructions = ""}, std::move(tools));
  const auto listed = answer(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["result"]["tools"][0]["description"], "Echoes. Its arguments may take at most 16 bytes of JSON.");
  EXPECT_EQ((*listed)["result"]["tools"][1]["description"], "Refuses.");
  // {"a":"123456789"} is 17 bytes, one past the limit; 16 bytes still pass.
  EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"a":"123456789"}}})"),
            error_answer(2, -32602, "The tool arguments exceed the limit of 16 bytes."));
  EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"a":"12345678"}}})"),
            (json{{"id", 3}, {"jsonrpc", "2.0"}, {"result", {{"a", "12345678"}}}}));
}

struct TestPipe {
  int read = -1;
  int write = -1;
  TestPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~TestPipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

TEST(McpToolServer, ServesPastAnOversizedLineAndWhenTheInputIsWholeEndsOnlyOnceEveryCallIsAnswered) {
  // The slow tool answers from a thread of its own once the test lets it.
  std::mutex mutex;
  std::condition_variable taken;
  std::optional<McpToolReply> held;
  std::vector<McpTool> tools = test_tools();
  tools.push_back({.name = "slow",
                   .description = "Answers later.",
                   .input_schema = {{"type", "object"}},
                   .extra = json::object(),
                   .handler = [&](const json&, const McpToolReply& reply) {
                     std::lock_guard lock(mutex);
                     held = reply;
                     taken.notify_all();
                   }});
  const McpToolServer server({.name = "n", .version = "1", .instructions = ""}, std::move(tools),
                             {.line_limit = 96});
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  // The limit counts the line feed: a line of exactly the limit is served.
  const std::string fitting = ping + std::string(96 - ping.size() - 1, ' ') + "\n";
  TestPipe in;
  TestPipe out;
  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})" "\n" +
                            std::string(96, ' ') + "\n" + fitting;
  ASSERT_EQ(::write(in.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  in.close_write();

  std::jthread answering([&] {
    // Waits for the ping's answer, which comes before the slow call's.
    char first[64];
    const std::string pong = R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n";
    const ssize_t got = ::read(out.read, first, pong.size());
    EXPECT_EQ(std::string_view(first, got > 0 ? static_cast<std::size_t>(got) : 0), pong);
    std::unique_lock lock(mutex);
    taken.wait(lock, [&] { return held.has_value(); });
    held->answer({{"late", true}});
    held.reset();
  });
  server.serve(in.read, out.write, McpInputEnd::finish_calls);
  answering.join();
  out.close_write();
  EXPECT_EQ(read_all(out.read), R"({"id":1,"jsonrpc":"2.0","result":{"late":true}})" "\n");
}

// A server on pipes in a thread of its own, spoken to line by line.
class ServedMcp {
 public:
  explicit ServedMcp(std::vector<McpTool> tools)
      : server_({.name = "n", .version = "1", .instructions = ""}, std::move(tools)),
        serving_([this] {
          server_.serve(in_.read, out_.write);
          out_.close_write();
        }) {}
  ~ServedMcp() { end_input(); }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in_.write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next answer; null once the output ended.
  json next() {
    while (pending_.find('\n') == std::string::npos) {
      char buffer[4096];
      const ssize_t got = ::read(out_.read, buffer, sizeof buffer);
      if (got <= 0) return nullptr;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    const auto feed = pending_.find('\n');
    json answer = json::parse(pending_.substr(0, feed));
    pending_.erase(0, feed + 1);
    return answer;
  }
  // Ends the input and waits for the server to return.
  void end_input() {
    in_.close_write();
    if (serving_.joinable()) serving_.join();
  }

 private:
  TestPipe in_;
  TestPipe out_;
  McpToolServer server_;
  std::string pending_;
  std::jthread serving_;
};

std::string call_line(int id, std::string_view tool) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}}}}.dump();
}

// A tool that holds each call until its stop token is raised, then answers
// "stopped"; `started` counts the calls it holds.
McpTool holding_tool(std::atomic<int>& started) {
  return {.name = "hold",
          .description = "Holds.",
          .input_schema = {{"type", "object"}},
          .extra = json::object(),
          .handler = [&started](const json&, const McpToolReply& reply) {
            std::mutex mutex;
            std::condition_variable_any wake;
            started.fetch_add(1);
            started.notify_all();
            std::unique_lock lock(mutex);
            wake.wait(lock, reply.stop_token(), [] { return false; });
            reply.answer({{"stopped", true}});
          }};
}

TEST(McpToolServer, CallsRunSideBySideAndNeitherPingNorOtherCallsWaitForASlowOne) {
  // Each call of "meet" answers only once three calls are in it together.
  std::mutex mutex;
  std::condition_variable all_in;
  int inside = 0;
  std::vector<McpTool> tools = test_tools();
  tools.push_back({.name = "meet",
                   .description = "Meets.",
                   .input_schema = {{"type", "object"}},
                   .extra = json::object(),
                   .handler = [&](const json&, const McpToolReply& reply) {
                     std::unique_lock lock(mutex);
                     ++inside;
                     all_in.notify_all();
                     // Only a server serving one call at a time lets this pass.
                     const bool met = all_in.wait_for(lock, std::chrono::seconds(60), [&] { return inside >= 3; });
                     reply.answer({{"met", met}});
                   }});
  std::atomic<int> held{0};
  tools.push_back(holding_tool(held));
  ServedMcp served(std::move(tools));

  served.send(call_line(1, "hold"));
  held.wait(0);
  served.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(served.next(), (json{{"id", 2}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  served.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"a":1}}})");
  EXPECT_EQ(served.next()["id"], 3);

  for (int id = 4; id <= 6; ++id) served.send(call_line(id, "meet"));
  std::set<int> met;
  for (int i = 0; i < 3; ++i) {
    const json answer = served.next();
    EXPECT_EQ(answer["result"]["met"], true) << answer;
    met.insert(answer["id"].get<int>());
  }
  EXPECT_EQ(met, (std::set<int>{4, 5, 6}));
  served.end_input();
  // The held call was cancelled by the end of the input; it answered on
  // its way out.
  EXPECT_EQ(served.next(), (json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"stopped", true}}}}));
  EXPECT_EQ(served.next(), nullptr);
}

TEST(McpToolServer, ACancelledCallStopsAndIsNeverAnswered) {
  std::atomic<int> held{0};
  ServedMcp served({holding_tool(held)});
  served.send(call_line(1, "hold"));
  held.wait(0);
  served.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"no"}})");
  // A cancellation naming no call of ours changes nothing.
  served.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"x"}})");
  served.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(served.next()["id"], 2);
  served.send(call_line(3, "hold"));
  held.wait(1);
  served.end_input();
  EXPECT_EQ(served.next(), (json{{"id", 3}, {"jsonrpc", "2.0"}, {"result", {{"stopped", true}}}}));
  EXPECT_EQ(served.next(), nullptr);
}

TEST(McpToolServer, WithEveryPlaceTakenItStillReadsPingsCancelsAndDuplicatesAndQueuesTheCallsPast) {
  std::atomic<int> held{0};
  std::vector<McpTool> tools = test_tools();
  tools.push_back(holding_tool(held));
  ServedMcp served(std::move(tools));
  const auto echo_line = [](int id) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "echo"}, {"arguments", {{"n", id}}}}}}
        .dump();
  };
  const auto echoed = [](int id) { return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", {{"n", id}}}}; };

  const int limit = static_cast<int>(mcp_call_limit);
  for (int id = 1; id <= limit; ++id) served.send(call_line(id, "hold"));
  for (int seen = held.load(); seen < limit; seen = held.load()) held.wait(seen);

  served.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  EXPECT_EQ(served.next(), (json{{"id", "p"}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  // A second request under the id of a held call is refused; the held one stays.
  served.send(echo_line(2));
  EXPECT_EQ(served.next(), error_answer(2, invalid_request, mcp_duplicate_id_error().message));

  // The next calls wait for a place; one past the queue is answered busy at once.
  const int queued_last = limit + static_cast<int>(mcp_queue_limit);
  for (int id = limit + 1; id <= queued_last; ++id) served.send(echo_line(id));
  served.send(echo_line(queued_last + 1));
  EXPECT_EQ(served.next(), error_answer(queued_last + 1, mcp_server_busy, mcp_busy_error().message));

  // Cancelling a held call frees its place, and the queued calls run there in turn.
  served.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  for (int id = limit + 1; id <= queued_last; ++id) EXPECT_EQ(served.next(), echoed(id));

  served.end_input();
  std::set<int> stopped;
  for (json answer = served.next(); !answer.is_null(); answer = served.next()) {
    EXPECT_EQ(answer["result"], (json{{"stopped", true}})) << answer;
    stopped.insert(answer["id"].get<int>());
  }
  std::set<int> still_held;
  for (int id = 2; id <= limit; ++id) still_held.insert(id);
  EXPECT_EQ(stopped, still_held) << "the cancelled call is never answered";
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
