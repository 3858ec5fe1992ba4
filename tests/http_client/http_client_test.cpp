#include "http_client/http_client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlemoor::http_client {
namespace {

// A loopback server that answers every connection with the same raw bytes
// once the request head has arrived, then closes it: heads and bodies that
// no well-behaved server library would send.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/action"; }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (true) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string received;
      char buffer[4096];
      while (received.find("\r\n\r\n") == std::string::npos || !received.ends_with("{}")) {
        const ssize_t got = ::read(connection, buffer, sizeof(buffer));
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = received;
      }
      std::string_view rest = answer_;
      while (!rest.empty()) {
        const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      ::close(connection);
    }
  }

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string request_;
};

HttpClient client_with_limit(std::size_t limit) {
  return HttpClient::create({.protocol = "http",
                             .timeout = std::chrono::seconds(30),
                             .connect_timeout = std::chrono::seconds(5),
                             .max_body_bytes = limit})
      .value();
}

TEST(HttpClientPost, SendsTheHeadersAndBodyAndHoldsABodyUpToTheLimit) {
  CannedServer server("HTTP/1.1 201 Created\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  auto client = client_with_limit(5);
  const auto response = client.post(server.url(), {{"Authorization", "Bearer t0k"}}, "{}");
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->content_length, 5U);
  EXPECT_FALSE(response->body_over_limit);
  EXPECT_TRUE(server.request().starts_with("POST /action HTTP/1.1\r\n"));
  EXPECT_NE(server.request().find("\r\nAuthorization: Bearer t0k\r\n"), std::string::npos);
}

TEST(HttpClientPost, NamesItsUserAgentAndHandsOverTheFinalResponsesHeaders) {
  CannedServer server(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nRetry-After:  7 \r\nx-rate: a:b\r\n\r\nok");
  auto client = HttpClient::create(
                    {.protocol = "http", .timeout = std::chrono::seconds(30), .user_agent = "Brindlemoor-Desktop/0.1"})
                    .value();
  const auto response = client.post(server.url(), {}, "{}");
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->headers, (HttpHeaders{{"Content-Length", "2"}, {"Retry-After", "7"}, {"x-rate", "a:b"}}));
  EXPECT_NE(server.request().find("\r\nUser-Agent: Brindlemoor-Desktop/0.1\r\n"), std::string::npos);

  auto anonymous = client_with_limit(100);
  ASSERT_TRUE(anonymous.post(server.url(), {}, "{}"));
  EXPECT_EQ(server.request().find("User-Agent"), std::string::npos);
}

TEST(HttpClientPost, ALongerBodyEndsTheTransferAtTheLimitAsAnAnswer) {
  struct Case {
    std::string answer;
    std::optional<std::uint64_t> content_length;
    std::string body;
  };
  const Case cases[] = {
      // Sent without a length, until the connection closes.
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", std::nullopt, "hell"},
      // Announced longer than the limit: not one body byte is held.
      {"HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\nhello", 9'000'000, ""},
      {"HTTP/1.1 500 Oops\r\ncontent-length:  5 \r\n\r\nhello", 5, ""},
  };
  for (const auto& [answer, content_length, body] : cases) {
    CannedServer server(answer);
    auto client = client_with_limit(4);
    const auto response = client.post(server.url(), {}, "{}");
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_TRUE(response->body_over_limit) << answer;
    EXPECT_EQ(response->content_length, content_length) << answer;
    EXPECT_EQ(response->body, body) << answer;
  }
}

TEST(HttpClientPost, TellsAFailureInTheBodyFromOneBeforeAnyAnswer) {
  CannedServer broken("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  auto client = client_with_limit(100);
  const auto cut_short = client.post(broken.url(), {}, "{}");
  ASSERT_FALSE(cut_short);
  EXPECT_TRUE(cut_short.error().head_received);

  const std::string closed_port = [] {
    CannedServer gone("");
    return gone.url();
  }();
  const auto refused = client.post(closed_port, {}, "{}");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head_received);
}

}  // namespace
}  // namespace brindlemoor::http_client
