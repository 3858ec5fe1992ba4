#include "companion/server/companion_router.hpp"

#include "companion_phone.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using testing::bearer;
using testing::phone_request;

std::string error_body(std::string_view text) {
  return R"({"error":")" + std::string(text) + R"(","protocolVersion":1})";
}

// A running companion with one paired phone.
class CompanionRouterTest : public testing::CompanionPhoneTest {
 protected:
  void start(CompanionServices services = {}) {
    service = make_service(std::move(services));
    token = pair_phone(*service);
    port = companion_status(*service).port.value();
  }

  testing::PhoneAnswer ask(const std::string& request) { return CompanionPhoneTest::ask(port, request); }

  std::shared_ptr<CompanionService> service;
  std::string token;
  std::uint16_t port = 0;
};

TEST_F(CompanionRouterTest, TheProtocolFieldMustBeExactlyOne) {
  start();
  for (const std::string value : {"01", "2"}) {
    const auto answer = ask(phone_request("GET", "/", "X-Brindlemoor-Protocol: " + value + "\r\n"));
    EXPECT_EQ(answer.status, 400) << value;
    EXPECT_EQ(answer.body, error_body("Unsupported companion protocol. Update both apps.")) << value;
  }
  EXPECT_EQ(ask(phone_request("GET", "/", "x-brindlemoor-protocol: 1\r\n")).status, 200);
}

TEST_F(CompanionRouterTest, TheFixedResourcesAnswerGetOnly) {
  start();
  const auto page = ask(phone_request("GET", "/?x"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.size(), 146U);
  EXPECT_EQ(page.body, companion_page);
  const auto script = ask(phone_request("GET", "/companion.js"));
  EXPECT_EQ(script.body, "(() => {})();");
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"POST", "/"}, {"HEAD", "/"}, {"GET", "/index.html"}}) {
    const auto answer = ask(phone_request(method, path));
    EXPECT_EQ(answer.status, 404) << method << " " << path;
  }
}

TEST_F(CompanionRouterTest, OnlyOneBearerTokenInTheFirstAuthorizationFieldIsAccepted) {
  start();
  const struct {
    std::string fields;
    int status;
  } cases[] = {
      {"", 401},
      {bearer(std::string(43, 'A')), 401},
      {"Authorization: BEARER\t" + token + "\r\n", 503},
      {"authorization: bearer    " + token + "\r\n", 503},
      {"Authorization: Bearer\r\n", 401},
      {"Authorization: Bearer " + token + " extra\r\n", 401},
      {"Authorization: Basic " + token + "\r\n", 401},
      {"Authorization: Bearer wrong\r\n" + bearer(token), 401},
  };
  for (const auto& [fields, status] : cases) {
    const auto answer = ask(phone_request("GET", "/api/snapshot", fields));
    EXPECT_EQ(answer.status, status) << fields;
    if (status == 401) {
      EXPECT_EQ(answer.body, error_body("This phone is not paired with Brindlemoor.")) << fields;
    }
  }
}

TEST_F(CompanionRouterTest, PathsAreMatchedExactlyAroundAuthentication) {
  start();
  const struct {
    std::string method, path;
    bool with_token;
    int status;
  } cases[] = {
      {"GET", "/API/snapshot", false, 404},
      {"GET", "/api/snapshot/", false, 401},
      {"GET", "/api/snapshot/", true, 404},
      {"GET", "/api/pair", false, 401},
      {"GET", "/api/pair", true, 404},
      {"GET", "/api/snapshot?since=1", true, 503},
      {"PUT", "/api/tasks/t1", true, 404},
      {"GET", "/api/threads/a%2Fb", true, 404},
      {"GET", "/api/agents/x/message", true, 404},
  };
  for (const auto& c : cases) {
    const auto answer = ask(phone_request(c.method, c.path, c.with_token ? bearer(token) : ""));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    if (c.status == 404) {
      EXPECT_EQ(answer.body, error_body("The companion route does not exist.")) << c.path;
    }
  }
}

TEST_F(CompanionRouterTest, RoutesWithoutTheirServiceAnswerUnavailable) {
  start();
  const std::string agents = "Update the desktop app to use mobile Agents.";
  const std::string action = "The companion action is unavailable.";
  const struct {
    std::string method, path, text;
  } cases[] = {
      {"GET", "/api/snapshot", action},
      {"GET", "/api/tasks/t1", action},
      {"GET", "/api/terminals/term-1", action},
      {"GET", "/api/threads/th-1", action},
      {"GET", "/api/swarm/runs/r1", action},
      {"POST", "/api/terminals/term-1/input", "Mobile terminal input is unavailable."},
      {"POST", "/api/threads/th-1/message", "Mobile thread messaging is unavailable."},
      {"POST", "/api/swarm/runs/r1/approve", "Mobile plan approval is unavailable."},
      {"POST", "/api/swarm/runs/r1/revise", "Mobile plan revision is unavailable."},
      {"GET", "/api/agents", agents},
      {"GET", "/api/agents/not-a-uuid", agents},
      {"POST", "/api/agents/a/message", agents},
      {"POST", "/api/agents/a/stop", agents},
      {"POST", "/api/agents/a/approval", agents},
      {"GET", "/api/agent-groups/g", agents},
      {"POST", "/api/agent-groups/g/message", agents},
      {"POST", "/api/agent-groups/g/stop", agents},
      {"POST", "/api/agent-groups/g/approval", agents},
  };
  for (const auto& c : cases) {
    const auto answer = ask(phone_request(c.method, c.path, bearer(token), c.method == "POST" ? "{}" : ""));
    EXPECT_EQ(answer.status, 503) << c.path;
    EXPECT_EQ(answer.body, error_body(c.text)) << c.path;
  }
}

TEST_F(CompanionRouterTest, ReadServicesAnswerTheirScrubbedValueOrTheirError) {
  std::vector<std::string> asked;
  CompanionServices services;
  services.snapshot = [] { return CompanionServiceResult(nlohmann::json{{"token", "x"}, {"name", "desk"}}); };
  services.thread_view = [&](const std::string& id) -> CompanionServiceResult {
    asked.push_back(id);
    if (id == "gone") return std::unexpected(std::string("The thread is unavailable."));
    return nlohmann::json{{"path", "/home/me"}, {"id", id}};
  };
  start(std::move(services));
  EXPECT_EQ(ask(phone_request("GET", "/api/snapshot", bearer(token))).body, R"({"name":"desk","protocolVersion":1})");
  EXPECT_EQ(ask(phone_request("GET", "/api/threads/a%20b", bearer(token))).body, R"({"id":"a b","protocolVersion":1})");
  const auto missing = ask(phone_request("GET", "/api/threads/gone", bearer(token)));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, error_body("The thread is unavailable."));
  EXPECT_EQ(asked, (std::vector<std::string>{"a b", "gone"}));
}

TEST_F(CompanionRouterTest, PlanActionsCheckTheFeedbackAndAnswerTheServicesView) {
  std::vector<std::string> calls;
  CompanionServices services;
  services.plan_approval = [&](const std::string& id) -> CompanionServiceResult {
    calls.push_back("approve " + id);
    if (id == "done") return std::unexpected(std::string("The team plan could not be approved."));
    return nlohmann::json{{"id", id}, {"token", "t"}};
  };
  services.plan_revision = [&](const std::string& id, const std::string& feedback) -> CompanionServiceResult {
    calls.push_back("revise " + id + " " + std::to_string(feedback.size()));
    if (id == "done") return std::unexpected(std::string("The team plan could not be revised."));
    return nlohmann::json{{"id", id}};
  };
  start(std::move(services));
  const std::string refused = "Plan feedback must contain between 1 and 20000 safe characters.";
  const auto message = [](const std::string& text) { return nlohmann::json{{"message", text}}.dump(); };
  const struct {
    std::string path, body;
    int status;
    std::string answer;
  } cases[] = {
      {"/api/swarm/runs/r1/approve", "not json at all", 200, R"({"id":"r1","protocolVersion":1})"},
      {"/api/swarm/runs/done/approve", "", 409, error_body("The team plan could not be approved.")},
      {"/api/swarm/runs/r1/revise", message("  Split it.\n"), 200, R"({"id":"r1","protocolVersion":1})"},
      {"/api/swarm/runs/r1/revise", message(std::string(20'000, 'x')), 200, R"({"id":"r1","protocolVersion":1})"},
      {"/api/swarm/runs/r1/revise", message(" " + std::string(20'001, 'x') + " "), 400, error_body(refused)},
      {"/api/swarm/runs/r1/revise", message("   "), 400, error_body(refused)},
      {"/api/swarm/runs/r1/revise", message(std::string("a\0b", 3)), 400, error_body(refused)},
      {"/api/swarm/runs/r1/revise", R"({"message":5})", 400, error_body(refused)},
      {"/api/swarm/runs/r1/revise", "[]", 500, error_body("The companion request did not contain valid JSON.")},
      {"/api/swarm/runs/done/revise", message("Again."), 409, error_body("The team plan could not be revised.")},
  };
  for (const auto& c : cases) {
    const auto answer = ask(phone_request("POST", c.path, bearer(token), c.body));
    EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.substr(0, 40);
    EXPECT_EQ(answer.body, c.answer) << c.path << " " << c.body.substr(0, 40);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"approve r1", "approve done", "revise r1 9", "revise r1 20000",
                                             "revise done 6"}));
}

TEST_F(CompanionRouterTest, TerminalInputIsCheckedAndWrittenInChunks) {
  std::vector<std::pair<std::string, std::string>> writes;
  CompanionServices services;
  services.terminal_input = [&](const std::string& id, const std::string& text) -> CompanionServiceResult {
    writes.emplace_back(id, text);
    if (id == "gone") return std::unexpected(std::string("The companion terminal was not found."));
    return nlohmann::json{{"accepted", true}, {"extra", 1}};
  };
  start(std::move(services));
  const std::string refused = "Terminal input must contain between 1 and 8192 safe characters.";
  const auto text = [](const std::string& value, std::string more = "") {
    return R"({"text":)" + nlohmann::json(value).dump() + more + "}";
  };
  const std::string accepted = R"({"accepted":true,"protocolVersion":1})";
  const struct {
    std::string id, body;
    int status;
    std::string answer;
    std::vector<std::string> written;
  } cases[] = {
      {"t1", text("  echo hi  "), 202, accepted, {"  echo hi  \r"}},
      {"t1", text("ls", R"(,"submit":false)"), 202, accepted, {"ls"}},
      {"t1", text("ls", R"(,"submit":"no")"), 202, accepted, {"ls\r"}},
      // The terminal's input, not the phone's route, gives the Enter a write of its own.
      {"CoDeX", text("go"), 202, accepted, {"go\r"}},
      {"CoDeX", text("go", R"(,"submit":false)"), 202, accepted, {"go"}},
      {"t1", text(std::string(8'192, 'x'), R"(,"submit":false)"), 202, accepted, {std::string(8'192, 'x')}},
      {"t1", text(std::string(8'193, 'x')), 400, error_body(refused), {}},
      {"t1", text("   "), 400, error_body(refused), {}},
      {"t1", text(std::string("a\0b", 3)), 400, error_body(refused), {}},
      {"t1", R"({"text":5})", 400, error_body(refused), {}},
      {"t1", "[]", 500, error_body("The companion request did not contain valid JSON."), {}},
      {"gone", text("ls"), 500, error_body("The companion terminal was not found."), {"ls\r"}},
  };
  for (const auto& c : cases) {
    writes.clear();
    const auto answer = ask(phone_request("POST", "/api/terminals/" + c.id + "/input", bearer(token), c.body));
    EXPECT_EQ(answer.status, c.status) << c.id << " " << c.body.substr(0, 40);
    EXPECT_EQ(answer.body, c.answer) << c.id << " " << c.body.substr(0, 40);
    std::vector<std::string> written;
    for (const auto& [id, chunk] : writes) {
      EXPECT_EQ(id, c.id);
      written.push_back(chunk);
    }
    EXPECT_EQ(written, c.written) << c.id << " " << c.body.substr(0, 40);
  }
}

TEST_F(CompanionRouterTest, ThreadMessagesAreTrimmedAndAnswerTheThreadView) {
  std::vector<std::string> sent;
  CompanionServices services;
  services.thread_message = [&](const std::string& id, const std::string& message) -> CompanionServiceResult {
    sent.push_back(id + ":" + message);
    if (id == "busy")
      return std::unexpected(std::string("Wait for the active thread turn to finish or stop it first."));
    return nlohmann::json{{"thread", {{"id", id}, {"path", "/secret"}}}};
  };
  start(std::move(services));
  const std::string refused = "Thread messages must contain between 1 and 8192 safe characters.";
  const struct {
    std::string id, body;
    int status;
    std::string answer;
  } cases[] = {
      {"th1", R"({"message":" hello "})", 202, R"({"protocolVersion":1,"thread":{"id":"th1"}})"},
      {"busy", R"({"message":"again"})", 409,
       error_body("Wait for the active thread turn to finish or stop it first.")},
      {"th1", R"({"message":"   "})", 400, error_body(refused)},
      {"th1", R"({"message":["x"]})", 400, error_body(refused)},
      {"th1", "[]", 400, error_body("The companion request did not contain valid JSON.")},
  };
  for (const auto& c : cases) {
    const auto answer = ask(phone_request("POST", "/api/threads/" + c.id + "/message", bearer(token), c.body));
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"th1:hello", "busy:again"}));
}

TEST_F(CompanionRouterTest, AgentRoutesCheckIdentifierBodyAndMessageBeforeTheService) {
  struct Call {
    std::string operation, id;
    nlohmann::json body;
  };
  std::vector<Call> calls;
  CompanionServices services;
  services.agents = [&](std::string_view operation, std::string_view id,
                        const nlohmann::json& body) -> CompanionServiceResult {
    calls.push_back({std::string(operation), std::string(id), body});
    if (body.contains("fail")) return std::unexpected(std::string(1'500, 'e'));
    return nlohmann::json{{"accepted", true}, {"token", "t"}};
  };
  start(std::move(services));
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  const std::string braced = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
  const std::string version1 = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  const std::string invalid_message = "Use a message of 1\u20138,000 characters without NUL characters.";
  const auto message = [](const std::string& text) { return nlohmann::json{{"message", text}}.dump(); };
  const std::string accepted = R"({"accepted":true,"protocolVersion":1})";
  const struct {
    std::string method, path, body;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/api/agents/" + id, "", 200, accepted},
      {"GET", "/api/agents/%7B" + braced.substr(1, 36) + "%7d", "", 200, accepted},
      {"GET", "/api/agents/" + version1, "", 400, error_body("Invalid agent identifier.")},
      {"POST", "/api/agents/" + version1 + "/stop", "", 400, error_body("Invalid agent identifier.")},
      {"POST", "/api/agents/" + id + "/stop", "", 400, error_body("Invalid agent request.")},
      {"POST", "/api/agents/" + id + "/stop", "[1]", 400, error_body("Invalid agent request.")},
      {"POST", "/api/agents/" + id + "/stop", "{}", 200, accepted},
      {"POST", "/api/agents/" + id + "/message", message(std::string(8'000, 'm')), 200, accepted},
      {"POST", "/api/agents/" + id + "/message", message(std::string(8'001, 'm')), 400, error_body(invalid_message)},
      {"POST", "/api/agent-groups/" + id + "/message", message("  "), 400, error_body(invalid_message)},
      {"POST", "/api/agent-groups/" + id + "/message", message(std::string("a\0", 2)), 400,
       error_body(invalid_message)},
      {"POST", "/api/agent-groups/" + id + "/message", R"({"message":1})", 400, error_body(invalid_message)},
      {"POST", "/api/agent-groups/" + id + "/approval", R"({"fail":1})", 409, error_body(std::string(1'000, 'e'))},
      {"GET", "/api/agents/" + id + "/message", "", 404, error_body("The companion route does not exist.")},
  };
  for (const auto& c : cases) {
    const auto answer = ask(phone_request(c.method, c.path, bearer(token), c.body));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 30);
    EXPECT_EQ(answer.body, c.answer) << c.method << " " << c.path << " " << c.body.substr(0, 30);
  }
  ASSERT_EQ(calls.size(), 5U);
  EXPECT_EQ(calls[0].operation, "agent-detail");
  EXPECT_EQ(calls[0].body, nlohmann::json::object());
  EXPECT_EQ(calls[1].id, braced);
  EXPECT_EQ(calls[2].operation, "agent-stop");
  EXPECT_EQ(calls[3].operation, "agent-send");
  EXPECT_EQ(calls[3].body["message"].get<std::string>().size(), 8'000U);
  EXPECT_EQ(calls[4].operation, "group-approve");
}

TEST_F(CompanionRouterTest, TheAgentListAnswersAtMostAThousandScrubbedCards) {
  std::size_t stored = 0;
  CompanionServices services;
  services.agents = [&](std::string_view operation, std::string_view, const nlohmann::json&) -> CompanionServiceResult {
    EXPECT_EQ(operation, "list");
    auto cards = nlohmann::json::array();
    for (std::size_t i = 0; i < stored; ++i) cards.push_back({{"id", std::to_string(i)}, {"token", "t"}});
    return nlohmann::json{{"agents", cards}, {"other", 1}};
  };
  start(std::move(services));
  EXPECT_EQ(ask(phone_request("GET", "/api/agents", bearer(token))).body, R"({"agents":[],"protocolVersion":1})");
  stored = 1'500;
  const auto answer = ask(phone_request("GET", "/api/agents?x=1", bearer(token)));
  ASSERT_EQ(answer.value["agents"].size(), 1'000U);
  EXPECT_EQ(answer.value["agents"][999], nlohmann::json({{"id", "999"}}));
}

TEST_F(CompanionRouterTest, AnAgentListAnswerThatHoldsNoListOfCardsAnswersNoCards) {
  nlohmann::json listed;
  CompanionServices services;
  services.agents = [&](std::string_view, std::string_view, const nlohmann::json&) -> CompanionServiceResult {
    return listed;
  };
  start(std::move(services));
  const nlohmann::json card{{"id", "1"}};
  for (const auto& value :
       {nlohmann::json::object(), nlohmann::json{{"agents", nullptr}}, nlohmann::json{{"agents", card}},
        nlohmann::json::array({nlohmann::json::array({card})}), nlohmann::json("cards")}) {
    listed = value;
    EXPECT_EQ(ask(phone_request("GET", "/api/agents", bearer(token))).body, R"({"agents":[],"protocolVersion":1})")
        << value.dump();
  }
}

TEST_F(CompanionRouterTest, APairingBodyThatIsNoObjectIsRefused) {
  service = make_service();
  const auto opened = begin_companion_pairing(*service);
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  for (const std::string& body : std::vector<std::string>{"[]", "not json", "", R"({"pairingToken":)" + deep + "}"}) {
    const auto answer = CompanionPhoneTest::ask(opened.port.value(), phone_request("POST", "/api/pair", "", body));
    EXPECT_EQ(answer.status, 500) << body;
    EXPECT_EQ(answer.body, error_body("The companion request did not contain valid JSON.")) << body;
  }
  EXPECT_EQ(CompanionPhoneTest::ask(opened.port.value(), phone_request("POST", "/api/pair", "", "{}")).status, 401);
}

}  // namespace
}  // namespace brindlemoor::companion
