#include "companion/companion_request_head.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

std::string head_with(std::string_view request_line, std::string_view fields) {
  return std::string(request_line) + "\r\n" + std::string(fields) + "\r\n";
}

TEST(CompanionRequestHead, ReadsMethodTargetFieldsAndLength) {
  const auto head = read_companion_request_head(
      "\r\nPOST /api/pair?x=%20 HTTP/1.1\r\nHost: a\r\ncontent-LENGTH: +5\r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->path, "/api/pair?x=%20");
  EXPECT_EQ(head->body_length, 5U);
  EXPECT_EQ(head->headers, (CompanionHeaders{{"Host", "a"}, {"content-LENGTH", "+5"}, {"X-Empty", ""}}));
  EXPECT_EQ(read_companion_request_head("GET / HTTP/1.0\r\n\r\n")->body_length, 0U);
  EXPECT_EQ(read_companion_request_head("PURGE /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n")->body_length, 10U);
}

TEST(CompanionRequestHead, RefusedHeads) {
  std::string sixty_five_fields;
  for (int i = 0; i < 65; ++i) sixty_five_fields += "X-" + std::to_string(i) + ": v\r\n";
  const std::pair<std::string, std::uint16_t> cases[] = {
      {head_with("POST / HTTP/1.1", "Content-Length: -5\r\n"), 400},
      {head_with("POST / HTTP/1.1", "Content-Length: \r\n"), 400},
      {head_with("POST / HTTP/1.1", "Content-Length: 5, 5\r\n"), 400},
      {head_with("POST / HTTP/1.1", "Content-Length: 5\r\nContent-Length: 5\r\n"), 400},
      {head_with("POST / HTTP/1.1", "Content-Length: 18446744073709551616\r\n"), 400},
      {head_with("POST / HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"), 400},
      {head_with("POST / HTTP/1.1", "Expect: 100-continue\r\nContent-Length: 5\r\n"), 400},
      {head_with("GET * HTTP/1.1", ""), 400},
      {head_with("GET http://h/x HTTP/1.1", ""), 400},
      {head_with("GET / HTTP/2.0", ""), 400},
      {head_with("G(T / HTTP/1.1", ""), 400},
      {head_with("GET  HTTP/1.1", ""), 400},
      {head_with("GET / HTTP/1.1", "Bad Name: v\r\n"), 400},
      {head_with("GET / HTTP/1.1", "X: a\x01z\r\n"), 400},
      {head_with("GET / HTTP/1.1", " folded\r\n"), 400},
      {head_with("GET / HTTP/1.1", sixty_five_fields), 400},
      {head_with("POST / HTTP/1.1", ""), 411},
      {head_with("POST / HTTP/1.1", "Content-Length: 131073\r\n"), 413},
      {head_with("GET / HTTP/1.1", "Content-Length: 131073\r\n"), 413},
  };
  for (const auto& [head, status] : cases) {
    const auto read = read_companion_request_head(head);
    ASSERT_FALSE(read.has_value()) << head;
    EXPECT_EQ(read.error(), status) << head;
  }
  std::string sixty_four_fields = sixty_five_fields.substr(0, sixty_five_fields.rfind("X-64"));
  EXPECT_TRUE(read_companion_request_head(head_with("GET / HTTP/1.1", sixty_four_fields)).has_value());
  EXPECT_TRUE(read_companion_request_head(head_with("POST / HTTP/1.1", "Content-Length: 131072\r\n")).has_value());
}

}  // namespace
}  // namespace brindlemoor::companion
