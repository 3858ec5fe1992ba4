// The phone companion's answers over TLS, a new connection (and a full TLS
// 1.3 handshake) for every request, against a minimal OpenSSL server in this
// program that answers the same bytes with the same certificate: `GET /`
// and a paired phone's `GET /api/snapshot`. Medians of single requests,
// each one to the companion followed by one to the reference, with their
// spread; the goal: at most twice the OpenSSL server.
//
// usage: companion_bench [requests]

#include "../bench_figures.hpp"
#include "companion/pairing/companion_service.hpp"
#include "companion/server/companion_identity.hpp"
#include "platform/credentials/memory_credential_vault.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "companion_bench: %s\n", what.c_str());
  std::exit(1);
}

// What a snapshot of a desktop with a few workspaces and agents looks like to a phone.
nlohmann::json sample_snapshot() {
  nlohmann::json workspaces = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    workspaces.push_back(
        {{"id", "0000000" + std::to_string(i) + "-0000-4000-8000-000000000000"},
         {"name", "Workspace " + std::to_string(i)},
         {"branch", "main"},
         {"dirtyFiles", i},
         {"tasks", {{{"id", "t" + std::to_string(i)}, {"title", "Fix the build"}, {"status", "running"}}}},
         {"terminals", {{{"id", "term" + std::to_string(i)}, {"name", "Claude Code"}}}}});
  }
  return {{"workspaces", workspaces}, {"agents", nlohmann::json::array()}, {"version", 3}};
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One request on a new connection with a full handshake; the whole answer.
std::string exchange(SSL_CTX* client, std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  SSL* ssl = SSL_new(client);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) fail("handshake");
  if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) <= 0) fail("write");
  std::string answer;
  std::array<char, 16384> buffer{};
  while (true) {
    const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) break;
    answer.append(buffer.data(), static_cast<std::size_t>(n));
  }
  SSL_free(ssl);
  ::close(fd);
  ERR_clear_error();
  return answer;
}

// The reference: accepts one connection at a time, handshakes, reads a head
// and writes the answer it was given for that path, then closes.
class OpenSslServer {
 public:
  OpenSslServer(SSL_CTX* tls, std::vector<std::pair<std::string, std::string>> answers)
      : tls_(tls), answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fail("reference listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OpenSslServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      SSL* ssl = SSL_new(tls_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        std::array<char, 4096> buffer{};
        while (head.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
          if (n <= 0) break;
          head.append(buffer.data(), static_cast<std::size_t>(n));
        }
        for (const auto& [path, answer] : answers_) {
          if (head.starts_with("GET " + path + " ")) {
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            break;
          }
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
      ERR_clear_error();
    }
  }

  SSL_CTX* tls_;
  std::vector<std::pair<std::string, std::string>> answers_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Wake-ups of every thread of this process so far, as the kernel counts them.
long long wake_ups() {
  long long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Milliseconds for one request on a new connection.
double one_request(SSL_CTX* client, std::uint16_t port, const std::string& request) {
  const auto start = Clock::now();
  if (exchange(client, port, request).empty()) fail("no answer");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 500;

  auto store =
      std::make_shared<const companion::CompanionSecretStore>(std::make_shared<platform::MemoryCredentialVault>());
  const auto snapshot = sample_snapshot();
  companion::CompanionServices services;
  services.snapshot = [snapshot] { return companion::CompanionServiceResult(snapshot); };
  companion::CompanionService service(
      companion::CompanionServiceOptions{.store = store,
                                         .bind_host = "127.0.0.1",
                                         .bind_port = 0,
                                         .address_provider = [] { return std::vector<std::string>{"192.168.1.20"}; },
                                         .services = std::move(services),
                                         .pairing_window = std::chrono::minutes(5)});
  const auto opened = companion::begin_companion_pairing(service);
  if (!opened.port || !opened.pairing_url) fail("the companion did not start");
  const std::uint16_t port = *opened.port;
  const std::string& link = *opened.pairing_url;
  const auto code_at = link.find("#pair=") + 6;
  const std::string code = link.substr(code_at, link.find("&cert=") - code_at);

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(client.get(), TLS1_3_VERSION);
  SSL_CTX_set_session_cache_mode(client.get(), SSL_SESS_CACHE_OFF);

  const std::string pair_body = R"({"pairingToken":")" + code + R"("})";
  const std::string paired =
      exchange(client.get(), port,
               "POST /api/pair HTTP/1.1\r\nHost: desktop\r\nContent-Length: " + std::to_string(pair_body.size()) +
                   "\r\n\r\n" + pair_body);
  const auto token =
      nlohmann::json::parse(paired.substr(paired.find("\r\n\r\n") + 4), nullptr, false).value("deviceToken", "");
  if (token.empty()) fail("pairing failed: " + paired);

  const std::string page_request = "GET / HTTP/1.1\r\nHost: desktop\r\n\r\n";
  const std::string snapshot_request =
      "GET /api/snapshot HTTP/1.1\r\nHost: desktop\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  const std::string page_answer = exchange(client.get(), port, page_request);
  const std::string snapshot_answer = exchange(client.get(), port, snapshot_request);
  if (!page_answer.starts_with("HTTP/1.1 200") || !snapshot_answer.starts_with("HTTP/1.1 200")) fail("no 200");

  // The same certificate and key, so that both sides do the same handshake.
  auto identity = companion::load_companion_identity(*store);
  if (!identity) fail(identity.error());
  OpenSslServer reference(identity->tls.get(), {{"/", page_answer}, {"/api/snapshot", snapshot_answer}});

  std::printf("companion over TLS, a new connection per request (%d requests each; answers %zu and %zu bytes)\n",
              requests, page_answer.size(), snapshot_answer.size());
  struct Figure {
    const char* label;
    const std::string& request;
    std::vector<double> ours, theirs;
  };
  std::array<Figure, 2> figures{{{"GET /", page_request, {}, {}}, {"GET /api/snapshot", snapshot_request, {}, {}}}};
  for (int i = 0; i < requests; ++i) {
    for (auto& figure : figures) {
      figure.ours.push_back(one_request(client.get(), port, figure.request));
      figure.theirs.push_back(one_request(client.get(), reference.port(), figure.request));
    }
  }
  for (const auto& figure : figures) {
    const bench::Spread theirs(figure.theirs);
    bench::print_figure(std::string(figure.label) + " (OpenSSL server)", theirs, "ms", "(the reference)");
    bench::print_ratio(std::string(figure.label) + " (companion)", bench::Spread(figure.ours), theirs, "ms", 2.0);
  }
  // The companion idle with a paired phone: every wake-up but the measuring thread's own sleep.
  constexpr auto idle_time = std::chrono::seconds(5);
  const long long before = wake_ups();
  std::this_thread::sleep_for(idle_time);
  const double idle = static_cast<double>(wake_ups() - before - 1) / static_cast<double>(idle_time.count());
  bench::print_figure("idle wake-ups per second (both servers)", bench::Spread({idle}), "/s", "(no goal set)");
  companion::stop_companion(service);
  return 0;
}
