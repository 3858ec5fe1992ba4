#include "jsonrpc/mcp_tool_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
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
  if (!answered.answer) return std::nullopt;
  return json::parse(*answered.answer);
}

TEST(McpToolServer, AnswersEachFaultWithItsStandardCode) {
  const auto server = test_server();
  const std::pair<std::string, std::optional<json>> cases[] = {
      {"not json", error_answer(nullptr, -32700, "Parse error")},
      {"[1]", error_answer(nullptr, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":1})", error_answer(1, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", error_answer(1.5, -32600, "Invalid MCP request.")},
      {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})", error_answer(2, -32601, "Unsupported MCP method.")},
      {R"({"jsonrpc":"2.0","method":"resources/list"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\",\"params\":\"\xff\"}", std::nullopt},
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

TEST(McpToolServer, AServerKeepsTheAnswersItsAgentsRelyOn) {
  const auto server = test_server({.strict_envelope = false,
                                   .answer_parse_errors = false,
                                   .answer_non_objects = false,
                                   .end_on_invalid_utf8 = true,
                                   .unknown_method_code = mcp_tool_failed,
                                   .failure_message = "Own failure."});
  EXPECT_EQ(answer(server, "not json"), std::nullopt);
  EXPECT_EQ(answer(server, "[1]"), std::nullopt);
  EXPECT_EQ(answer(server, R"({"id":1})"), std::nullopt);
  EXPECT_EQ(answer(server, R"({"id":null,"method":"x"})"), error_answer(nullptr, -32000, "Unsupported MCP method."));
  EXPECT_EQ(answer(server, R"({"id":2,"method":"tools/call","params":{"name":"throw"}})"),
            error_answer(2, -32000, "Own failure."));
  EXPECT_TRUE(server.answer_line("{\"id\":3,\"method\":\"ping\"}\xff").end);
}

TEST(McpToolServer, ALenientServerMayAnswerARequestWithoutAMethodAndSayNothingOfListChanges) {
  const auto server = test_server({.strict_envelope = false,
                                   .answer_missing_method = true,
                                   .unknown_method_message = "Unknown method",
                                   .announce_list_unchanged = false});
  const std::pair<std::string, std::optional<json>> cases[] = {
      {R"({"id":1})", error_answer(1, -32601, "Unknown method")},
      {R"({"id":2,"method":5})", error_answer(2, -32601, "Unknown method")},
      {R"({"id":null,"method":"x"})", error_answer(nullptr, -32601, "Unknown method")},
      {R"({"method":5})", std::nullopt},
      {R"({"id":3,"method":"initialize"})",
       json{{"id", 3},
            {"jsonrpc", "2.0"},
            {"result",
             {{"capabilities", {{"tools", json::object()}}},
              {"protocolVersion", "2024-11-05"},
              {"serverInfo", {{"name", "test"}, {"version", "1"}}}}}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(answer(server, line), expected) << line;
}

TEST(McpToolServer, NegotiatesTheClientsVersionWhenItIsOneWeSpeak) {
  const std::pair<json, std::string> cases[] = {
      {json{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {json{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      {json{{"protocolVersion", std::string(64, 'v')}}, std::string(64, 'v')},
      {json{{"protocolVersion", std::string(65, 'v')}}, "2024-11-05"},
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

TEST(McpToolServer, ServesPastAnOversizedLineAndEndsOnlyOnceEveryCallIsAnswered) {
  // The slow tool answers from a thread of its own once the test lets it.
  std::mutex mutex;
  std::optional<McpToolReply> held;
  std::vector<McpTool> tools = test_tools();
  tools.push_back({.name = "slow",
                   .description = "Answers later.",
                   .input_schema = {{"type", "object"}},
                   .extra = json::object(),
                   .handler = [&](const json&, const McpToolReply& reply) {
                     std::lock_guard lock(mutex);
                     held = reply;
                   }});
  const McpToolServer server({.name = "n", .version = "1", .instructions = ""}, std::move(tools),
                             {.line_limit = 96});
  TestPipe in;
  TestPipe out;
  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})" "\n" +
                            std::string(100, ' ') + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
  ASSERT_EQ(::write(in.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  in.close_write();

  std::jthread answering([&] {
    // Waits for the ping's answer, which comes before the slow call's.
    char first[64];
    const std::string ping = R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n";
    const ssize_t got = ::read(out.read, first, ping.size());
    EXPECT_EQ(std::string_view(first, got > 0 ? static_cast<std::size_t>(got) : 0), ping);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(held);
    if (held) held->answer({{"late", true}});
    held.reset();
  });
  server.serve(in.read, out.write);
  answering.join();
  out.close_write();
  std::string rest;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(out.read, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(got));
  EXPECT_EQ(rest, R"({"id":1,"jsonrpc":"2.0","result":{"late":true}})" "\n");
}

TEST(McpToolServer, AServerThatEndsOnAnOversizedLineAnswersNothingAfterIt) {
  const McpToolServer server({.name = "n", .version = "1", .instructions = ""}, {},
                             {.line_limit = 48, .end_on_too_long_line = true});
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // The limit counts the line feed: a line of exactly the limit is served.
  const std::string fitting = ping + std::string(48 - ping.size() - 1, ' ') + "\n";
  TestPipe in;
  TestPipe out;
  const std::string input = fitting + fitting + std::string(48, ' ') + "\n" + fitting;
  ASSERT_EQ(::write(in.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  in.close_write();
  server.serve(in.read, out.write);
  out.close_write();
  std::string written;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(out.read, buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(got));
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n";
  EXPECT_EQ(written, pong + pong);
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
