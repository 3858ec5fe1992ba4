#include "platform/http_server/http_message.hpp"

#include <fmt/format.h>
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
      // A length is digits alone; no byte of a head is a control but a tab in a value.
      {"POST / HTTP/1.1\r\nContent-Length: +14", 400},
      {"POST / HTTP/1.1\r\nContent-Length:  14 ", std::nullopt},
      {std::string("GET / HTTP/1.1\r\nX: a\0b", 22), 400},
      {"GET / HTTP/1.1\r\nX: a\x01", 400},
      {"GET / HTTP/1.1\r\nX: a\x7f", 400},
      {"GET / HTTP/1.1\r\nX: a\rb", 400},
      {"GET / HTTP/1.1\r\nX: a\tb caf\xc3\xa9", std::nullopt},
      {"GET /a\x01 HTTP/1.1", 400},
      {"GET / HTTP/1.1\nHost: x", 400},
      {"GET / HTTP/1.1\r\nHost: x\nX: y", 400},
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

TEST(HttpMessage, ReadsASignedLengthOnlyWhereItsRulesSaySo) {
  constexpr std::string_view head = "POST / HTTP/1.1\r\nContent-Length: +5";
  const auto strict = parse_request_head(head);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), 400);
  auto signed_length = parse_request_head(head, HeadRules{.signed_length = true, .bare_line_feeds_wait = false});
  ASSERT_TRUE(signed_length);
  EXPECT_EQ(signed_length->content_length, 5U);
  EXPECT_FALSE(parse_request_head("POST / HTTP/1.1\r\nContent-Length: +-5",
                                  HeadRules{.signed_length = true, .bare_line_feeds_wait = false}));
}

TEST(HttpMessage, FindsBareLineFeeds) {
  EXPECT_FALSE(has_bare_line_feed("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(has_bare_line_feed("GET / HTTP/1.1\nHost: x"));
  EXPECT_TRUE(has_bare_line_feed("\n"));
  EXPECT_FALSE(has_bare_line_feed("GET / HTTP/1.1\r"));
}

// Methods and header names are tokens: letters, digits and "!#$%&'*+-.^_`|~".
TEST(HttpMessage, TakesExactlyTheTokenCharactersInNamesAndMethods) {
  const auto is_token = [](char c) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // These end a name or a line, or split the request line, before any token rule applies.
    if (c == ':' || c == '\r' || c == '\n' || c == ' ') continue;
    const std::string name = std::string("X") + c + "Y";
    EXPECT_EQ(parse_request_head("GET / HTTP/1.1\r\n" + name + ": v").has_value(), is_token(c)) << byte;
    EXPECT_EQ(parse_request_head(name + " / HTTP/1.1").has_value(), is_token(c)) << byte;
  }
  // A target holds no blanks.
  EXPECT_EQ(parse_request_head("GET /a\tb HTTP/1.1").error(), 400);
  EXPECT_EQ(parse_request_head("GET /a\t HTTP/1.1").error(), 400);
  EXPECT_EQ(parse_request_head("GET /a%09b?c=%20 HTTP/1.1")->target, "/a%09b?c=%20");
}

// The framing headers are judged as the head is read: the first Connection
// and Expect count, a transfer coding is refused before a bad length, and a
// malformed line anywhere refuses the head whatever came before it.
TEST(HttpMessage, JudgesFramingHeadersAsALookupByNameWould) {
  struct Case {
    std::string head;
    std::optional<int> refusal;
    bool keep_alive = true;
    bool expects_continue = false;
    std::size_t content_length = 0;
  };
  const std::vector<Case> cases = {
      {"POST / HTTP/1.1\r\nconnection: close\r\nConnection: keep-alive", std::nullopt, false},
      {"POST / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close", std::nullopt, true},
      {"POST / HTTP/1.1\r\nEXPECT: 100-continue\r\nExpect: nothing", std::nullopt, true, true},
      {"POST / HTTP/1.1\r\nExpect: nothing\r\nExpect: 100-continue", std::nullopt, true, false},
      {"POST / HTTP/1.1\r\nContent-Length: 7\r\nX: y", std::nullopt, true, false, 7},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\nTransfer-Encoding: chunked", 501},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\nContent-Length: 2", 501},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nBad Name: x", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: \r\nConnection: close", 400},
      {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 0", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto request = parse_request_head(c.head);
    if (c.refusal) {
      ASSERT_FALSE(request) << c.head;
      EXPECT_EQ(request.error(), *c.refusal) << c.head;
      continue;
    }
    ASSERT_TRUE(request) << c.head;
    EXPECT_EQ(request->keep_alive, c.keep_alive) << c.head;
    EXPECT_EQ(request->expects_continue, c.expects_continue) << c.head;
    EXPECT_EQ(request->content_length, c.content_length) << c.head;
  }
}

// Every answer's head, written piece by piece, is the text the format string gave.
TEST(HttpMessage, WritesAnswerHeadsAsTheFormatStringDid) {
  const auto formatted = [](const HttpResponse& r, bool close, bool head_only) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason_phrase(r.status));
    if (!r.content_type.empty()) out += fmt::format("Content-Type: {}\r\n", r.content_type);
    for (const auto& [name, value] : r.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += fmt::format("Content-Length: {}\r\n", r.body.size());
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_only) out += r.body;
    return out;
  };
  std::vector<HttpResponse> answers;
  for (int status : {100, 200, 400, 401, 403, 404, 408, 413, 431, 500, 501, 503, 505, 299, 0, 999, -7}) {
    answers.push_back(json_response(status, std::string(static_cast<std::size_t>(status < 0 ? 0 : status), 'x')));
  }
  answers.push_back(text_response(200, ""));
  answers.push_back(HttpResponse{.status = 200, .content_type = "", .headers = {}, .body = std::string(1234567, '"')});
  answers.push_back(HttpResponse{.status = 204,
                                 .content_type = "text/event-stream",
                                 .headers = {{"Set-Cookie", "a=b; Path=/"}, {"Content-Security-Policy", ""}},
                                 .body = "\r\n x"});
  for (const HttpResponse& answer : answers) {
    for (bool close : {false, true}) {
      for (bool head_only : {false, true}) {
        EXPECT_EQ(serialize_response(answer, close, head_only), formatted(answer, close, head_only)) << answer.status;
      }
    }
  }
}

TEST(HttpMessage, ReadsQueryParametersAndWritesAnswersInOnePiece) {
  EXPECT_EQ(query_parameter("a=1&token=x%2By+z&b", "token"), "x+y z");
  EXPECT_EQ(query_parameter("a=1&b", "b"), "");
  EXPECT_EQ(query_parameter("a=1", "token"), std::nullopt);

  HttpResponse answer = json_response(200, "[1]");
  answer.headers.emplace_back("Cache-Control", "no-store");
  EXPECT_EQ(
      serialize_response(answer, false),
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: 3\r\n\r\n[1]");
  EXPECT_EQ(serialize_response(answer, true, true),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: 3\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(chunk("hello"), "5\r\nhello\r\n");
  EXPECT_EQ(chunk(""), "");
}

}  // namespace
}  // namespace brindlemoor::platform
