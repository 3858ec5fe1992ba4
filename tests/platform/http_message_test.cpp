#include "platform/window_shell/http_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

TEST(HttpMessage, ReadsARequestHead) {
  auto request = parse_request_head(
      "POST /ipc/a%20b?window=dictation HTTP/1.1\r\nHost: 127.0.0.1:80\r\ncontent-length:  12 \r\n"
      "Expect: 100-Continue\r\nX-Empty:\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->path, "/ipc/a%20b");
  EXPECT_EQ(request->query, "window=dictation");
  EXPECT_EQ(request->content_length, 12U);
  EXPECT_TRUE(request->keep_alive);
  EXPECT_TRUE(request->expects_continue);
  EXPECT_EQ(request->header("HOST"), "127.0.0.1:80");
  EXPECT_EQ(request->header("x-empty"), "");
  EXPECT_EQ(request->header("Missing"), std::nullopt);
}

TEST(HttpMessage, RefusesHeadsItCannotFrameSafely) {
  struct Case {
    std::string head;
    std::optional<int> refusal;  // nothing: accepted
    bool keep_alive = true;
  };
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1", std::nullopt},
      {"GET / HTTP/1.1\r\nConnection: keep-alive, Close", std::nullopt, false},
      {"GET / HTTP/1.0", std::nullopt, false},
      {"GET / HTTP/2.0", 505},
      {"GET / FTP/1.0", 400},
      {"GET /", 400},
      {"GET  / HTTP/1.1", 400},
      {"GET relative HTTP/1.1", 400},
      {"G(T / HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\n folded: yes", 400},
      {"GET / HTTP/1.1\r\nBad Name: x", 400},
      {"GET / HTTP/1.1\r\nNo colon", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1x", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2", std::nullopt},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
  };
  for (const Case& c : cases) {
    auto request = parse_request_head(c.head);
    if (c.refusal) {
      ASSERT_FALSE(request) << c.head;
      EXPECT_EQ(request.error(), *c.refusal) << c.head;
    } else {
      ASSERT_TRUE(request) << c.head;
      EXPECT_EQ(request->keep_alive, c.keep_alive) << c.head;
    }
  }
}

TEST(HttpMessage, ReadsQueryParametersAndWritesAnswersInOnePiece) {
  EXPECT_EQ(query_parameter("a=1&token=x%2By+z&b", "token"), "x+y z");
  EXPECT_EQ(query_parameter("a=1&b", "b"), "");
  EXPECT_EQ(query_parameter("a=1", "token"), std::nullopt);

  HttpResponse answer = json_response(200, "[1]");
  answer.headers.emplace_back("Cache-Control", "no-store");
  EXPECT_EQ(serialize_response(answer, false),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: 3\r\n\r\n[1]");
  EXPECT_EQ(serialize_response(answer, true, true),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: 3\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(chunk("hello"), "5\r\nhello\r\n");
  EXPECT_EQ(chunk(""), "");
}

}  // namespace
}  // namespace brindlemoor::platform
