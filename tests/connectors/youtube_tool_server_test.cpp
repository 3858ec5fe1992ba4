#include "connectors/youtube/youtube_tool_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "connectors/youtube_test_context.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

const YoutubeToolRunner no_tool = [](const json&) -> ToolResult { return std::unexpected(std::string("no tool")); };

std::optional<std::string> answer(std::string_view line, std::string_view pack = "manage",
                                  const YoutubeToolRunner& run = no_tool) {
  return answer_youtube_mcp_line(line, pack, run).answer;
}

TEST(YoutubeToolServer, AnswersRequestsWithAnIdAndNeverNotifications) {
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::nullopt);
  EXPECT_EQ(answer(R"({"method":"no/such/method"})"), std::nullopt);
  const std::string invalid = R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})";
  EXPECT_EQ(answer(R"({"id":3})"), R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":3,"jsonrpc":"2.0"})");
  EXPECT_EQ(answer("[1,2]"), invalid);
  EXPECT_EQ(answer(" {\"id\":null,\"method\":\"ping\"} \n"), invalid);
  EXPECT_EQ(answer(R"({"id":"a","method":"resources/list"})"),
            R"({"error":{"code":-32601,"message":"Unsupported MCP method."},"id":"a","jsonrpc":"2.0"})");
  EXPECT_EQ(answer(" {\"id\":4,\"method\":\"ping\"} \n"), R"({"id":4,"jsonrpc":"2.0","result":{}})");

  const auto initialize = json::parse(*answer(R"({"id":1,"method":"initialize"})"));
  EXPECT_EQ(initialize["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(initialize["result"]["serverInfo"], json({{"name", "brindlemoor-youtube"}, {"version", "1.0.0"}}));
  EXPECT_EQ(initialize["result"]["capabilities"], json({{"tools", {{"listChanged", false}}}}));
  EXPECT_EQ(
      json::parse(*answer(
          R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"))["result"]["protocolVersion"],
      "2025-06-18");

  EXPECT_EQ(answer("{\"id\":1,\"method\":\"ping\"}\xff\n"),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
}

TEST(YoutubeToolServer, ListsTheToolsOfThePack) {
  const auto names = [](std::string_view pack) {
    std::vector<std::string> listed;
    const json reply = json::parse(*answer(R"({"id":1,"method":"tools/list"})", pack));
    for (const auto& tool : reply["result"]["tools"]) listed.push_back(tool["name"]);
    return listed;
  };
  EXPECT_EQ(names("revenue").size(), 6U);
  EXPECT_EQ(names("analytics").size(), 6U);
  ASSERT_EQ(names("upload").size(), 7U);
  EXPECT_EQ(names("upload").back(), "youtube_upload_video");
  EXPECT_EQ(names("manage").size(), 10U);
  const auto tools = json::parse(*answer(R"({"id":1,"method":"tools/list"})", "manage"))["result"]["tools"];
  EXPECT_EQ(tools[7]["annotations"],
            json({{"readOnlyHint", false}, {"destructiveHint", true}, {"openWorldHint", true}}));
  EXPECT_EQ(tools[2]["inputSchema"],
            json({{"type", "object"},
                  {"additionalProperties", false},
                  {"properties", {{"videoId", {{"type", "string"}, {"minLength", 1}, {"maxLength", 64}}}}},
                  {"required", {"videoId"}}}));
}

TEST(YoutubeToolServer, CutsTheTextCopyOfALargeValueOnAWholeCharacter) {
  json value = json::array();
  for (int i = 0; i < 20'000; ++i) value.push_back("éééééééééééééééééééééééé");
  const YoutubeToolRunner run = [&value](const json&) -> ToolResult { return value; };
  const auto line = answer(R"({"id":7,"method":"tools/call","params":{"name":"youtube_channel_get"}})", "manage", run);
  ASSERT_TRUE(line);
  const auto result = json::parse(*line)["result"];
  const auto& text = result["content"][0]["text"].get_ref<const std::string&>();
  EXPECT_GT(value.dump(2).size(), 600'000U);
  EXPECT_LE(text.size(), youtube_tool_text_limit);
  EXPECT_GT(text.size(), youtube_tool_text_limit - 4);
  EXPECT_TRUE(support::is_valid_utf8(text));
  EXPECT_EQ(result["structuredContent"], value);

  const YoutubeToolRunner long_failure = [](const json&) -> ToolResult {
    return std::unexpected(std::string(300, 'x'));
  };
  EXPECT_EQ(answer(R"({"id":8,"method":"tools/call"})", "manage", long_failure),
            R"({"error":{"code":-32000,"message":"YouTube tool failed."},"id":8,"jsonrpc":"2.0"})");
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void close_write() {
    ::close(write);
    write = -1;
  }
};

std::string read_all(int fd) {
  std::string all;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
  return all;
}

// Writes the input, closes it, and collects everything the bridge wrote.
std::string run_bridge(platform::CredentialVault& vault, const YoutubeBridgeArguments& arguments,
                       const std::string& input) {
  Pipe in;
  Pipe out;
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t written = ::write(in.write, rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    in.close_write();
  });
  std::string output;
  std::thread reader([&] { output = read_all(out.read); });
  run_youtube_tool_bridge(vault, arguments, in.read, out.write);
  out.close_write();
  writer.join();
  reader.join();
  return output;
}

TEST(YoutubeToolServer, StartsWithAFreshTokenFromTheStoredCredentialAndServesUntilItsInputEnds) {
  YoutubeTestGoogle fake;
  const testing::ScopedEnvironment store{"BRINDLEMOOR_CREDENTIAL_STORE", "file"};
  auto opened = platform::open_credential_vault(fake.dir.path());
  ASSERT_TRUE(opened);
  platform::CredentialVault& vault = **opened;
  const YoutubeBridgeArguments arguments{.connection = "0f8fad5b-d9cb-469f-a165-70867728950e",
                                         .channel = test_channel,
                                         .permission_pack = "analytics",
                                         .root = fake.root};
  ASSERT_TRUE(storage::write_credential_string(
      vault, arguments.connection, R"({"client_id":"cid","refresh_token":"yt-refresh-token","scopes":[]})"));

  const std::string oversized = R"({"id":0,"method":"ping","params":")" + std::string(2 * 1024 * 1024, 'p') + "\"}\n";
  const std::string output = run_bridge(vault, arguments,
                                        oversized +
                                            R"({"method":"notifications/initialized"})"
                                            "\n" +
                                            R"({"id":1,"method":"tools/call","params":{"name":"youtube_channel_get"}})"
                                            "\n"
                                            "\xc3\n"
                                            R"({"id":2,"method":"ping"})"
                                            "\n");
  // The call runs beside the reading: the line that is not UTF-8 and the
  // ping may be answered before it.
  std::map<json, json> answers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const json answer = json::parse(line);
    answers[answer["id"]] = answer;
  }
  ASSERT_EQ(answers.size(), 3U) << output;
  EXPECT_EQ(answers[1]["result"]["structuredContent"]["items"][0]["id"], test_channel);
  EXPECT_EQ(answers[nullptr]["error"]["code"], -32700);
  EXPECT_EQ(answers[2]["result"], json::object());
  EXPECT_EQ(fake.google.requests_to("/token").size(), 1U);

  ASSERT_TRUE(storage::delete_stored_credential(vault, arguments.connection));
  EXPECT_EQ(run_bridge(vault, arguments, "{\"id\":1,\"method\":\"ping\"}\n"), "");
}

}  // namespace
}  // namespace brindlemoor::connectors
