#include "companion/server/companion_server.hpp"

#include "companion/server/companion_identity.hpp"
#include "companion/server/companion_response.hpp"
#include "fixtures/companion_tls_client.hpp"
#include "fixtures/eventually.hpp"
#include "platform/credentials/memory_credential_vault.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using brindlemoor::testing::eventually;
using testing::CompanionTlsClient;

struct Routed {
  std::string method, path, body;
  CompanionHeaders headers;
};

std::string worker_error(std::string_view status, std::string_view message) {
  return "HTTP/1.1 " + std::string(status) +
         " Error\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(message.size() + 12) + "\r\n\r\n{\"error\":\"" + std::string(message) + "\"}";
}
const std::string unsupported = "Incomplete or unsupported HTTP request. Send JSON with Content-Length.";

std::string get_with(std::string_view fields, std::string_view target = "/") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: phone\r\n" + std::string(fields) + "\r\n";
}

// A server on 127.0.0.1 with a fresh identity and a router that records
// each request and answers with the status its path names ("/201"), or 200.
class CompanionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CompanionSecretStore store(std::make_shared<platform::MemoryCredentialVault>());
    auto loaded = load_companion_identity(store);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    identity = *loaded;
    auto started = start_companion_workers("127.0.0.1", 0, identity.tls);
    ASSERT_TRUE(started.has_value()) << started.error().text;
    handle = *started;
    dispatcher = std::thread(run_companion_listener, std::cref(server_stop), handle,
                             CompanionRouter([this](CompanionRequest request) { route(std::move(request)); }));
  }

  void TearDown() override {
    open_gate();
    server_stop = true;
    if (dispatcher.joinable()) dispatcher.join();
    handle.reset();
  }

  void route(CompanionRequest request) {
    std::unique_lock lock(mutex);
    routed.push_back({request.method, request.path, request.body, request.headers});
    changed.notify_all();
    changed.wait(lock, [this] { return !held; });
    lock.unlock();
    const int status = request.path.size() == 4 ? std::stoi(request.path.substr(1)) : 200;
    send_companion_json(std::move(request), std::uint16_t(status), {{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}});
  }

  void open_gate() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }

  std::size_t routed_count() {
    std::lock_guard lock(mutex);
    return routed.size();
  }

  std::string exchange(std::string_view bytes) {
    CompanionTlsClient client(handle->port());
    EXPECT_TRUE(client.connected());
    client.send(bytes);
    return client.read_to_close();
  }

  CompanionTlsIdentity identity;
  std::shared_ptr<CompanionServerHandle> handle;
  std::atomic<bool> server_stop{false};
  std::thread dispatcher;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Routed> routed;
  bool held = false;
};

TEST_F(CompanionServerTest, TheHandshakePresentsTheCertificateOfTheFingerprint) {
  CompanionTlsClient client(handle->port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.peer_certificate_fingerprint(), identity.fingerprint);
}

TEST_F(CompanionServerTest, RoutedAnswersCarryTheFixedHeadersSortedKeysAndTheProtocolVersion) {
  const std::string body = R"({"alpha":{"a":1,"b":2},"protocolVersion":1,"zeta":1})";
  EXPECT_EQ(exchange(get_with("", "/409")),
            "HTTP/1.1 409 Response\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 52\r\n"
            "Cache-Control: no-store\r\n"
            "Connection: close\r\n"
            "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; script-src "
            "'self'; style-src 'unsafe-inline'\r\n"
            "Cross-Origin-Opener-Policy: same-origin\r\n"
            "Cross-Origin-Resource-Policy: same-origin\r\n"
            "Permissions-Policy: camera=(), geolocation=(), microphone=()\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "X-Frame-Options: DENY\r\n"
            "\r\n" +
                body);
  EXPECT_TRUE(exchange(get_with("", "/401")).starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_TRUE(exchange(get_with("", "/201")).starts_with("HTTP/1.1 201 Created\r\n"));
}

TEST_F(CompanionServerTest, BodiesAreReadToTheirLengthAndNoFurther) {
  EXPECT_TRUE(exchange("POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello").starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(exchange(get_with("Content-Length: 10\r\n", "/b") + "0123456789GET /c HTTP/1.1\r\n\r\n")
                  .starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(exchange(get_with("", "/d")).starts_with("HTTP/1.1 200 OK"));
  std::lock_guard lock(mutex);
  ASSERT_EQ(routed.size(), 3U);
  EXPECT_EQ(routed[0].method, "POST");
  EXPECT_EQ(routed[0].body, "hello");
  EXPECT_EQ(routed[1].body, "0123456789");
  EXPECT_EQ(routed[2].body, "");
  EXPECT_EQ(routed[2].headers, (CompanionHeaders{{"Host", "phone"}}));
}

TEST_F(CompanionServerTest, HeadsUpTo16384BytesAreRead) {
  const auto head_of = [](std::size_t size) {
    const std::string start = "GET /x HTTP/1.1\r\nX-Pad: ";
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
  };
  ASSERT_EQ(head_of(16'384).size(), 16'384U);
  EXPECT_TRUE(exchange(head_of(16'384)).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(exchange(head_of(16'385)), worker_error("431", unsupported));
  EXPECT_EQ(routed_count(), 1U);
}

TEST_F(CompanionServerTest, WorkersAnswerRequestsTheyCannotRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 131073\r\n\r\n", worker_error("413", "Companion request exceeds 128 KiB.")},
      {"POST / HTTP/1.1\r\n\r\n", worker_error("411", unsupported)},
      {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", worker_error("400", unsupported)},
      {"POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", worker_error("400", unsupported)},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", worker_error("400", unsupported)},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", worker_error("400", unsupported)},
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", worker_error("400", unsupported)},
      {"GET * HTTP/1.1\r\n\r\n", worker_error("400", unsupported)},
      {"GET http://h/x HTTP/1.1\r\n\r\n", worker_error("400", unsupported)},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(exchange(request), answer) << request;
  EXPECT_EQ(routed_count(), 0U);
}

TEST_F(CompanionServerTest, AQuietPhoneGets408AfterFiveSeconds) {
  CompanionTlsClient client(handle->port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.read_to_close(), worker_error("408", unsupported));
}

TEST_F(CompanionServerTest, AFifthRequestWhileFourWaitIsClosedUnanswered) {
  held = true;
  CompanionTlsClient first(handle->port());
  first.send(get_with("", "/first"));
  ASSERT_TRUE(eventually([&] { return routed_count() == 1; }));

  std::vector<std::unique_ptr<CompanionTlsClient>> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(std::make_unique<CompanionTlsClient>(handle->port()));
    waiting.back()->send(get_with("", "/w"));
  }
  std::size_t dropped = waiting.size();
  ASSERT_TRUE(eventually([&] {
    for (std::size_t i = 0; i < waiting.size(); ++i)
      if (waiting[i]->closed_without_answer()) dropped = i;
    return dropped < waiting.size();
  }));

  open_gate();
  EXPECT_TRUE(first.read_to_close().starts_with("HTTP/1.1 200 OK"));
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (i == dropped) continue;
    EXPECT_TRUE(waiting[i]->read_to_close().starts_with("HTTP/1.1 200 OK")) << i;
  }
  EXPECT_EQ(routed_count(), 5U);
}

}  // namespace
}  // namespace brindlemoor::companion
