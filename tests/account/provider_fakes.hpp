#pragma once
// Loopback stand-ins for the outside services the account commands ask: a
// model server (Ollama or OpenAI-compatible, plain HTTP) and the Claude
// usage resource (TLS with the test authority). Each answers with the
// status, body and `retry-after` a test sets per path, and records what it
// was asked.

#include "fixtures/test_certificate.hpp"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindlemoor::account::test {

struct CannedReply {
  CannedReply(int status_code, std::string text, std::optional<std::string> retry = std::nullopt)
      : status(status_code), body(std::move(text)), retry_after(std::move(retry)) {}
  int status = 200;
  std::string body;
  std::optional<std::string> retry_after;
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string authorization;
  std::string beta;
};

class FakeProviderServer {
 public:
  // Plain HTTP.
  FakeProviderServer() : server_(std::make_unique<httplib::Server>()) { start(); }
  // TLS with the certificate as its identity.
  explicit FakeProviderServer(const testing::TestCertificate& certificate)
      : server_(std::make_unique<httplib::SSLServer>(certificate.certificate, certificate.key)), tls_(true) {
    start();
  }
  ~FakeProviderServer() {
    while (!server_->is_running()) std::this_thread::yield();
    server_->stop();
    thread_.join();
  }
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  void reply(const std::string& path, CannedReply canned) {
    std::lock_guard lock(mutex_);
    replies_.insert_or_assign(path, std::move(canned));
  }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string origin() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }
  int port() const { return port_; }

 private:
  void start() {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      requests_.push_back({request.method, request.path, request.body, request.get_header_value("Authorization"),
                           request.get_header_value("anthropic-beta")});
      const auto found = replies_.find(request.path);
      if (found == replies_.end()) {
        response.status = 404;
        return;
      }
      response.status = found->second.status;
      if (found->second.retry_after) response.set_header("Retry-After", *found->second.retry_after);
      response.set_content(found->second.body, "application/json");
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, CannedReply> replies_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace brindlemoor::account::test
