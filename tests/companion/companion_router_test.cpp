#include "companion/companion_router.hpp"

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
    if (status == 401) EXPECT_EQ(answer.body, error_body("This phone is not paired with Brindlemoor.")) << fields;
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
    if (c.status == 404) EXPECT_EQ(answer.body, error_body("The companion route does not exist.")) << c.path;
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
