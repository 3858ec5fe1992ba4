#pragma once
// A window-shell host on a free port with a fixed token, its event loop on a
// thread of its own, and clients that talk to it.

#include "fixtures/temp_dir.hpp"
#include "platform/http_server/access_control.hpp"
#include "platform/window_shell/window_shell_host.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace brindlemoor::platform::shell_testing {

inline constexpr const char* test_token = "test-token-0123";

// Polls until `done` holds. The deadline only keeps a broken host from
// hanging the suite; it says nothing about speed.
template <class Predicate>
bool eventually(Predicate done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Plain (uncompressed) files by key; every page has one script hash.
using AssetFiles = std::map<std::string, std::string, std::less<>>;

class MapAssets : public AssetSource {
 public:
  explicit MapAssets(AssetFiles files) : files_(std::move(files)) {}

  std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override {
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::span<const AssetEntry> list() const override { return {}; }
  std::vector<PolicyHash> page_policy_hashes(std::string_view /*page_key*/) const override {
    return {{PolicyHashKind::script, "'sha256-abc'"}};
  }

 private:
  AssetFiles files_;
};

inline MapAssets sample_assets() {
  return MapAssets(AssetFiles{
      {"/index.html", "<title>main</title>"},
      {"/dictation.html", "<title>voice</title>"},
      {"/assets/app.js", "export {};"},
      {"/assets/style.css", "body{}"},
      {"/docs/index.html", "<title>docs</title>"},
      {"/logo", "\x89PNG\r\n\x1a\n...."},
  });
}

class RunningShell {
 public:
  // `adjust` may change the options before the host is built.
  explicit RunningShell(InvocationHandler handler = {}, PermissionAuthority permissions = {},
                        const std::function<void(WindowShellOptions&)>& adjust = {})
      : assets_(sample_assets()) {
    WindowShellOptions options{
        .data_dir = dir_.path(),
        .settings = {.port = 0, .token = test_token},
        .on_invocation = std::move(handler),
        .assets = &assets_,
        .content_security_policy = {{"default-src", "'self'"}, {"script-src", "'self'"}},
        .permissions = std::move(permissions),
    };
    if (adjust) adjust(options);
    host_ = std::make_unique<WindowShellHost>(std::move(options));
    auto started = host_->start();
    if (started) started = host_->announce();
    if (!started) throw std::runtime_error(started.error());
    loop_ = std::thread([this] {
      exit_code_ = host_->run([this](RunEvent event) {
        if (event == RunEvent::exit_requested) exit_requested_ = true;
      });
    });
  }

  ~RunningShell() {
    host_->request_exit(0);
    loop_.join();
  }

  WindowShellHost& host() { return *host_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  std::thread::id loop_thread() const { return loop_.get_id(); }
  // The loop has delivered `exit_requested`: the host's drain is over.
  bool exit_requested() const { return exit_requested_.load(); }

  // A client that sends the token as a bearer token unless told otherwise.
  std::unique_ptr<httplib::Client> client(bool with_token = true) const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", host_->port());
    c->set_read_timeout(60, 0);
    if (with_token) c->set_default_headers({{"Authorization", std::string("Bearer ") + test_token}});
    return c;
  }

 private:
  brindlemoor::testing::TempDir dir_;
  MapAssets assets_;
  std::unique_ptr<WindowShellHost> host_;
  std::thread loop_;
  int exit_code_ = -1;
  std::atomic<bool> exit_requested_{false};
};

}  // namespace brindlemoor::platform::shell_testing
