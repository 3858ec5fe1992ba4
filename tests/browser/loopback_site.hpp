#pragma once
// A loopback HTTP server of fixed pages, for tests of real browser views.

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace brindlemoor::testing {

class LoopbackSite {
 public:
  // `pages` adds the site's pages before the server starts listening.
  explicit LoopbackSite(const std::function<void(httplib::Server&)>& pages) {
    pages(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackSite() {
    server_.stop();
    thread_.join();
  }
  LoopbackSite(const LoopbackSite&) = delete;
  LoopbackSite& operator=(const LoopbackSite&) = delete;

  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brindlemoor::testing
