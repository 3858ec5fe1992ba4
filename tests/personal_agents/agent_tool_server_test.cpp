#include "personal_agents/tools/agent_tool_server.hpp"

#include "agent_folder_test_support.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/raw_http.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_tool_server_test {

using nlohmann::json;
using testing::RawAnswer;
using testing::RawRequest;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view token = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

class AgentToolServer : public test::AgentFolderTest {
 protected:
  AgentToolServer() {
    write_agent(agent_id, {{"id", agent_id}});
    auto bound = bind_agent_tool_server();
    EXPECT_TRUE(bound) << bound.error();
    if (!bound) return;
    port = agent_tool_server_port(**bound);
    thread = serve(*bound, stop);
  }

  std::thread serve(std::shared_ptr<AgentToolHttpServer> server, CancelSignal turn_stop) {
    AgentToolServerState state{.token = std::string(token),
                               .group_id = std::nullopt,
                               .server = std::move(server),
                               .agent = {{"id", agent_id}},
                               .stop = std::move(turn_stop),
                               .cancel = cancel,
                               .service = service,
                               .data_folder = data,
                               .collaboration_depth = 0,
                               .collaboration_count = 0,
                               .state = {}};
    return std::thread([state = std::move(state)]() mutable { run_personal_agent_tool_server(std::move(state)); });
  }
  ~AgentToolServer() override {
    stop->store(true);
    if (thread.joinable()) thread.join();
  }

  RawAnswer post(std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
                 std::string target = "/tool", std::string method = "POST") {
    if (headers.empty()) headers = {{"Authorization", "Bearer " + std::string(token)}};
    // A POST always says how long its body is, as the bridge's client does.
    std::optional<std::uint64_t> length;
    if (method == "POST") length = body.size();
    return testing::raw_exchange(port, RawRequest{.method = std::move(method),
                                                  .target = std::move(target),
                                                  .headers = std::move(headers),
                                                  .body = std::move(body),
                                                  .declared_length = length});
  }

  std::uint16_t port = 0;
  CancelSignal stop = std::make_shared<support::WaitableFlag>();
  CancelSignal cancel = std::make_shared<support::WaitableFlag>();
  std::thread thread;
};

// {status, body} of an answer, the body as JSON when it is.
json outcome(const RawAnswer& answer) {
  json body = json::parse(answer.body, nullptr, false);
  return {{"status", answer.status}, {"body", body.is_discarded() ? json(answer.body) : body}};
}

const json unauthorized = {{"status", 403}, {"body", "Unauthorized"}};

TEST_F(AgentToolServer, OnlyAPostToToolWithTheTurnsBearerTokenIsServed) {
  const std::string bearer = "Bearer " + std::string(token);
  const std::string show = R"({"name":"show_agent_browser","arguments":{}})";
  const json shown = {{"status", 200}, {"body", {{"ok", true}, {"value", {{"shown", true}}}}}};
  EXPECT_EQ(outcome(post(show, {{"authorization", bearer}})), shown);
  EXPECT_EQ(post(show).header("Content-Type"), "text/plain; charset=UTF-8");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string target;
    std::string method;
  };
  const Case refused[] = {
      {"scheme in lower case", {{"Authorization", "bearer " + std::string(token)}}, "/tool", "POST"},
      {"another token", {{"Authorization", "Bearer 3f2504e0-4f89-41d3-9a0c-0305e82c3302"}}, "/tool", "POST"},
      {"no token", {{"X-Other", "1"}}, "/tool", "POST"},
      {"an origin", {{"Authorization", bearer}, {"Origin", "http://127.0.0.1"}}, "/tool", "POST"},
      {"GET", {{"Authorization", bearer}}, "/tool", "GET"},
      {"a query", {{"Authorization", bearer}}, "/tool?x=1", "POST"},
      {"a trailing slash", {{"Authorization", bearer}}, "/tool/", "POST"},
      {"an encoded name", {{"Authorization", bearer}}, "/%74ool", "POST"},
      {"a long path", {{"Authorization", bearer}}, "/tool" + std::string(8'000, 'a'), "POST"},
  };
  for (const auto& test : refused) {
    EXPECT_EQ(outcome(post(test.method == "GET" ? "" : show, test.headers, test.target, test.method)), unauthorized)
        << test.name;
  }
}

TEST_F(AgentToolServer, BodiesAreBoundedAndMustBeJson) {
  // {"name":"show_agent_browser","pad":"xx…"} of exactly 64,000 bytes.
  json request = {{"name", "show_agent_browser"}, {"pad", ""}};
  request["pad"] = std::string(64'000 - request.dump().size(), 'x');
  ASSERT_EQ(request.dump().size(), 64'000U);
  EXPECT_EQ(outcome(post(request.dump())),
            (json{{"status", 200}, {"body", {{"ok", true}, {"value", {{"shown", true}}}}}}));
  const RawAnswer too_large = post(request.dump() + " ");
  EXPECT_EQ(too_large.body, R"({"error":"The tool request is too large.","ok":false})");

  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"{}", "Unknown agent tool."},
      {R"({"name":"REMEMBER"})", "Unknown agent tool."},
      {"not json", "Invalid tool request."},
      {"", "Invalid tool request."},
      {R"({"name":"show_browser","arguments":{"url":"ftp://x.example"}})",
       "Enter an HTTP or HTTPS URL without credentials."},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(outcome(post(test.body)), (json{{"status", 200}, {"body", {{"error", test.error}, {"ok", false}}}}))
        << test.body;
  }
}

TEST_F(AgentToolServer, RequestsAreJudgedWholeWhateverPiecesTheyArriveIn) {
  const std::string bearer = "Bearer " + std::string(token);
  const std::string show = R"({"name":"show_agent_browser","arguments":{}})";
  // Far beyond the limit and the bytes any buffer holds: read past, never kept.
  const std::string huge = R"({"name":"show_agent_browser","pad":")" + std::string(1'000'000, 'x') + R"("})";
  const json shown = {{"status", 200}, {"body", {{"ok", true}, {"value", {{"shown", true}}}}}};
  const json too_large = {{"status", 200}, {"body", {{"error", "The tool request is too large."}, {"ok", false}}}};
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::size_t> cut_at;
    json expected;
  };
  // Cut in the request line, inside a header, inside the blank line that
  // ends the head, and in the body (the head as the raw client writes it).
  const std::size_t head_size = std::string(
                                    "POST /tool HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Authorization: " +
                                    bearer + "\r\nContent-Length: " + std::to_string(show.size()) + "\r\n\r\n")
                                    .size();
  const std::vector<std::size_t> cuts = {3, 40, head_size - 3, head_size - 1, head_size + 10};
  const Case cases[] = {
      {"a request in pieces", {{"Authorization", bearer}}, show, cuts, shown},
      {"a long body in pieces", {{"Authorization", bearer}}, huge, {200, 70'000, 500'000}, too_large},
      {"a long body", {{"Authorization", bearer}}, huge, {}, too_large},
      {"a long body with an origin", {{"Authorization", bearer}, {"Origin", "null"}}, huge, {}, unauthorized},
      {"a long body without the token", {{"Authorization", "Bearer x"}}, huge, {200}, unauthorized},
  };
  for (const auto& test : cases) {
    const RawAnswer answer = testing::raw_exchange(port, RawRequest{.method = "POST",
                                                                    .target = "/tool",
                                                                    .headers = test.headers,
                                                                    .body = test.body,
                                                                    .declared_length = test.body.size(),
                                                                    .cut_at = test.cut_at});
    EXPECT_EQ(outcome(answer), test.expected) << test.name;
  }
}

TEST_F(AgentToolServer, ARequestSentBeforeTheTurnServesWaitsForIt) {
  auto bound = bind_agent_tool_server();
  ASSERT_TRUE(bound) << bound.error();
  const std::uint16_t early_port = agent_tool_server_port(**bound);
  std::promise<RawAnswer> answered;
  std::thread client([&] {
    answered.set_value(
        testing::raw_exchange(early_port, RawRequest{.method = "POST",
                                                     .target = "/tool",
                                                     .headers = {{"Authorization", "Bearer " + std::string(token)}},
                                                     .body = R"({"name":"show_agent_browser"})",
                                                     .declared_length = std::nullopt}));
  });
  auto answer = answered.get_future();
  // Nothing answers while the turn has not begun to serve.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto early_stop = std::make_shared<support::WaitableFlag>();
  std::thread early = serve(std::move(*bound), early_stop);
  EXPECT_EQ(outcome(answer.get()), (json{{"status", 200}, {"body", {{"ok", true}, {"value", {{"shown", true}}}}}}));
  client.join();
  early_stop->store(true);
  early.join();
}

TEST_F(AgentToolServer, TheServerEndsWhenTheTurnIsCancelled) {
  EXPECT_EQ(post(R"({"name":"show_agent_browser"})").status, 200);
  cancel->store(true);
  thread.join();
  EXPECT_EQ(post(R"({"name":"show_agent_browser"})").status, 0);
}

TEST_F(AgentToolServer, ABodyWithoutTheTokenIsCutOffInsteadOfReadToItsEnd) {
  // Refused from the head, a body of 64 KiB is still read past so that the
  // connection stays usable; a longer one is not read at all.
  EXPECT_EQ(outcome(post(std::string(64 * 1024, 'x'), {{"Authorization", "Bearer wrong"}})), unauthorized);
  constexpr std::size_t declared = 200 * 1024 * 1024;
  const std::string head =
      "POST /tool HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n";
  EXPECT_LT(testing::raw_upload(port, head, declared), declared);
}

}  // namespace brindlemoor::personal_agents::agent_tool_server_test
