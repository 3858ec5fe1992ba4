// The companion's rules for a request head, seen from a phone: which heads
// reach the routes and which are answered with the short error answer.

#include "companion/server/companion_identity.hpp"
#include "companion/server/companion_response.hpp"
#include "companion/server/companion_server.hpp"
#include "fixtures/companion_tls_client.hpp"
#include "platform/credentials/memory_credential_vault.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brindlemoor::companion {
namespace {

using testing::CompanionTlsClient;

constexpr std::string_view phone_token = "Authorization: Bearer phone\r\n";

std::string head_with(std::string_view request_line, std::string_view fields) {
  return std::string(request_line) + "\r\n" + std::string(fields) + "\r\n";
}

// A server whose routes answer 200 with the method and body they were
// handed; "Bearer phone" is a paired phone's token.
class CompanionHeadRules : public ::testing::Test {
 protected:
  void SetUp() override {
    const CompanionSecretStore store(std::make_shared<platform::MemoryCredentialVault>());
    auto identity = load_companion_identity(store);
    ASSERT_TRUE(identity.has_value()) << identity.error();
    auto started = start_companion_workers("127.0.0.1", 0, identity->tls, [](const CompanionHeaders& headers) {
      return std::ranges::any_of(headers, [](const auto& field) { return field.second == "Bearer phone"; });
    });
    ASSERT_TRUE(started.has_value()) << started.error().text;
    handle = *started;
    dispatcher = std::thread(run_companion_listener, std::cref(stop), handle, CompanionRouter([](CompanionRequest r) {
                               const auto method = r.method;
                               const auto length = r.body.size();
                               send_companion_json(std::move(r), 200, {{"method", method}, {"length", length}});
                             }));
  }

  void TearDown() override {
    stop = true;
    if (dispatcher.joinable()) dispatcher.join();
    handle.reset();
  }

  std::string status_line(std::string_view bytes) {
    CompanionTlsClient client(handle->port());
    EXPECT_TRUE(client.connected());
    const std::string answer = client.exchange(bytes);
    return answer.substr(0, answer.find("\r\n"));
  }

  std::shared_ptr<CompanionServerHandle> handle;
  std::atomic<bool> stop{false};
  std::thread dispatcher;
};

TEST_F(CompanionHeadRules, MalformedOrUnsupportedHeadsAreRefused) {
  std::string sixty_five_fields;
  for (int i = 0; i < 65; ++i) sixty_five_fields += "X-" + std::to_string(i) + ": v\r\n";
  const std::pair<std::string, std::string_view> cases[] = {
      {head_with("POST / HTTP/1.1", "Content-Length: 5, 5\r\n"), "HTTP/1.1 400 Error"},
      {head_with("POST / HTTP/1.1", "Content-Length: 18446744073709551616\r\n"), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/2.0", ""), "HTTP/1.1 400 Error"},
      {head_with("G(T / HTTP/1.1", ""), "HTTP/1.1 400 Error"},
      {head_with("GET  HTTP/1.1", ""), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/1.1", "Bad Name: v\r\n"), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/1.1", "X: a\x01z\r\n"), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/1.1", "X: a\r\n folded\r\n"), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/1.1", sixty_five_fields), "HTTP/1.1 400 Error"},
      {head_with("GET / HTTP/1.1", "Content-Length: 131073\r\n"), "HTTP/1.1 413 Error"},
      // Past 64 KiB a body is read only for a paired phone.
      {head_with("POST / HTTP/1.1", "Content-Length: 65537\r\n"), "HTTP/1.1 413 Error"},
  };
  for (const auto& [head, status] : cases) EXPECT_EQ(status_line(head), status) << head;
}

TEST_F(CompanionHeadRules, HeadsWithinTheRulesReachTheRoutes) {
  std::string sixty_four_fields;
  for (int i = 0; i < 64; ++i) sixty_four_fields += "X-" + std::to_string(i) + ": v\r\n";
  const std::string long_body(131'072, 'b');
  const std::string cases[] = {
      "\r\nPOST /api/pair?x=%20 HTTP/1.1\r\nHost: a\r\ncontent-LENGTH: +5\r\nX-Empty:\r\n\r\nhello",
      "GET / HTTP/1.0\r\n\r\n",
      "PURGE /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789",
      head_with("GET / HTTP/1.1", sixty_four_fields),
      head_with("POST / HTTP/1.1", std::string(phone_token) + "Content-Length: 131072\r\n") + long_body,
  };
  for (const auto& request : cases) EXPECT_EQ(status_line(request), "HTTP/1.1 200 OK") << request.substr(0, 80);
}

}  // namespace
}  // namespace brindlemoor::companion
