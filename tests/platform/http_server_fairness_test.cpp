// The server keeps its places for the clients that hold the token: late
// heads are answered and closed, idle strangers give way to token holders,
// and no body without the token is read past 64 KiB.

#include "fixtures/raw_http.hpp"
#include "platform/http_server/loopback_http_server.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::HeldConnection;
using testing::RawRequest;

constexpr std::string_view fair_token = "Bearer fair-token";

// Answers 200 "ok" to everything but "/refused", which it refuses from the
// head with 403; a request with the bearer token above counts as the token.
class TokenRoutes : public HttpRoutes {
 public:
  std::optional<HttpResponse> screen(const HttpRequest& head) override {
    if (head.path == "/refused") return text_response(403, "refused");
    return std::nullopt;
  }
  void handle(HttpRequest /*request*/, HttpReply reply) override { reply.send(text_response(200, "ok")); }
  bool authenticated(const HttpRequest& head) override { return head.header("Authorization") == fair_token; }
};

struct FairServer {
  explicit FairServer(HttpServerLimits limits) : server(routes, limits) {
    auto bound = server.listen(0);
    EXPECT_TRUE(bound) << bound.error();
    port = bound.value_or(0);
  }

  int status_of(std::string target, bool token, std::string body = {}) const {
    RawRequest request{.method = "POST",
                       .target = std::move(target),
                       .headers = {},
                       .body = std::move(body),
                       .declared_length = std::nullopt,
                       .cut_at = {}};
    if (token) request.headers.emplace_back("Authorization", std::string(fair_token));
    return testing::raw_exchange(port, request).status;
  }

  TokenRoutes routes;
  LoopbackHttpServer server;
  std::uint16_t port = 0;
};

HttpServerLimits fair_limits() {
  HttpServerLimits limits;
  limits.max_connections = 4;
  // Long enough that only a place given up lets a request through.
  limits.head_timeout = 10min;
  return limits;
}

TEST(HttpServerFairness, AHeadThatIsLateIsAnswered408AndItsConnectionClosed) {
  HttpServerLimits limits;
  limits.head_timeout = 50ms;
  const FairServer fair(limits);
  for (const std::string_view sent : {std::string_view(), std::string_view("GET / HTTP/1.1\r\nHost: x")}) {
    HeldConnection held(fair.port, sent);
    std::string received;
    ASSERT_TRUE(held.read_to_close(&received)) << sent;
    EXPECT_TRUE(received.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << received;
  }
}

TEST(HttpServerFairness, IdleStrangersGiveTheirPlacesToTokenHolders) {
  const FairServer fair(fair_limits());
  // Twice the places, all taken by connections that never ask.
  std::vector<std::unique_ptr<HeldConnection>> strangers;
  for (int i = 0; i < 8; ++i) strangers.push_back(std::make_unique<HeldConnection>(fair.port));
  EXPECT_EQ(fair.status_of("/a", true), 200);
  EXPECT_EQ(fair.status_of("/b", true), 200);
  // The oldest stranger was the first to go.
  EXPECT_TRUE(strangers.front()->read_to_close());
}

TEST(HttpServerFairness, AConnectionThatShowedTheTokenKeepsItsPlace) {
  const FairServer fair(fair_limits());
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: " + std::string(fair_token) + "\r\n\r\n";
  std::vector<std::unique_ptr<HeldConnection>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<HeldConnection>(fair.port, request));
    ASSERT_TRUE(holders.back()->read_until("\r\n\r\nok"));
  }
  // Strangers enough to go round the other places four times.
  std::vector<std::unique_ptr<HeldConnection>> strangers;
  for (int i = 0; i < 8; ++i) strangers.push_back(std::make_unique<HeldConnection>(fair.port));
  EXPECT_EQ(fair.status_of("/c", true), 200);
  for (auto& holder : holders) {
    ASSERT_TRUE(holder->send(request));
    EXPECT_TRUE(holder->read_until("\r\n\r\nok"));
  }
}

std::string token_request() {
  return "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: " + std::string(fair_token) + "\r\n\r\n";
}

// Keep-alive connections that showed the token and then sit idle, more of
// them than there are places: each newcomer takes the place of the one idle
// longest, so a client that comes later is answered.
TEST(HttpServerFairness, IdleTokenHoldersGiveTheirPlacesToNewcomers) {
  const FairServer fair(fair_limits());
  std::vector<std::unique_ptr<HeldConnection>> holders;
  for (int i = 0; i < 10; ++i) {
    holders.push_back(std::make_unique<HeldConnection>(fair.port, token_request()));
    ASSERT_TRUE(holders.back()->read_until("\r\n\r\nok")) << i;
  }
  EXPECT_EQ(fair.status_of("/late", true), 200);
  EXPECT_EQ(fair.status_of("/stranger", false), 200);
  // The first to go quiet were the first to go.
  EXPECT_TRUE(holders.front()->read_to_close());
}

// A connection without the token that was heard from lately stays, though
// it is older than the quiet ones.
TEST(HttpServerFairness, AStrangerThatTalksOutlastsQuietOnes) {
  const FairServer fair(fair_limits());
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  HeldConnection talking(fair.port);
  std::vector<std::unique_ptr<HeldConnection>> quiet;
  for (int i = 0; i < 3; ++i) quiet.push_back(std::make_unique<HeldConnection>(fair.port));
  ASSERT_TRUE(talking.send(request));
  ASSERT_TRUE(talking.read_until("\r\n\r\nok"));
  HeldConnection newcomer(fair.port, request);
  EXPECT_TRUE(newcomer.read_until("\r\n\r\nok"));
  ASSERT_TRUE(talking.send(request));
  EXPECT_TRUE(talking.read_until("\r\n\r\nok"));
}

// A body that trickles in, token or not, is cut off once it falls below the
// floor rate, well before the request's own time-out.
TEST(HttpServerFairness, ABodySlowerThanTheFloorIsCutOff) {
  HttpServerLimits limits = fair_limits();
  limits.request_timeout = 10min;
  limits.body_grace = 100ms;
  const FairServer fair(limits);
  for (const bool token : {true, false}) {
    std::string head = "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n";
    if (token) head += "Authorization: " + std::string(fair_token) + "\r\n";
    HeldConnection trickle(fair.port, head + "\r\nfirst bytes");
    std::string received;
    ASSERT_TRUE(trickle.read_to_close(&received)) << token;
    EXPECT_TRUE(received.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << received;
  }
}

// Heads the standard does not allow are refused as soon as they show: a bare
// LF line end, a signed length, a control byte in a value.
TEST(HttpServerFairness, HeadsOutsideTheStandardAreRefusedAtOnce) {
  const FairServer fair(fair_limits());
  const std::string heads[] = {
      "GET / HTTP/1.1\nHost: x\n\n",
      "GET / HTTP/1.1\nHost: x",
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\nab",
      std::string("GET / HTTP/1.1\r\nHost: x\r\nX: a\0b\r\n\r\n", 35),
  };
  for (const std::string& head : heads) {
    HeldConnection client(fair.port, head);
    std::string received;
    ASSERT_TRUE(client.read_to_close(&received)) << head;
    EXPECT_TRUE(received.starts_with("HTTP/1.1 400 Bad Request\r\n")) << head << received;
  }
}

TEST(HttpServerFairness, NoBodyWithoutTheTokenIsReadPast64KiB) {
  HttpServerLimits limits;
  limits.max_body_bytes = 1024 * 1024;
  limits.max_discarded_body_bytes = 1024 * 1024;
  const FairServer fair(limits);
  struct Case {
    std::string target;
    bool token;
    std::size_t length;
    int status;
  };
  const Case cases[] = {
      {"/taken", false, unauthenticated_body_limit, 200},
      {"/taken", false, unauthenticated_body_limit + 1, 413},
      {"/taken", true, 512 * 1024, 200},
      {"/refused", false, unauthenticated_body_limit + 1, 403},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fair.status_of(c.target, c.token, std::string(c.length, 'b')), c.status) << c.target << " " << c.length;
  }
  // A body too long to drop is not read at all: the server closes while the
  // client is still sending, whatever the declared length.
  for (const std::string_view target : {"/taken", "/refused"}) {
    const std::string head =
        "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n";
    EXPECT_LT(testing::raw_upload(fair.port, head, 200 * 1024 * 1024), 200U * 1024 * 1024) << target;
  }
}

}  // namespace
}  // namespace brindlemoor::platform
