#pragma once
// The window shell on Linux: instead of webview windows, a loopback HTTP
// server that serves the front end and carries its command calls and events.
//
//   POST /ipc/<command>   one invocation; the body is its arguments
//   GET  /events          Server-Sent Events for the calling window
//   GET  /tray            the tray's menu; POST /tray/menu/<id>, POST /tray/click
//   POST /windows/geometry  the calling window's page reports where it is
//   GET  anything else    the embedded front end
//
// Only 127.0.0.1 is listened on; every request must name this host's own
// address in Host (and Origin, when sent), and everything but the front end's
// files needs the session token, as a bearer token or as the cookie that
// opening a page with "?token=<token>" sets. Both are checked from the head,
// before any byte of a body is read.
//
// Any number of windows may keep event streams open (up to the limit in
// HttpServerLimits) while calls are answered: connections are served by one
// event-driven thread, and slow or idle clients are cut off by time-outs.

#include "platform/http_server/loopback_http_server.hpp"
#include "platform/window_shell/asset_serving.hpp"
#include "platform/window_shell/invocation_request.hpp"
#include "platform/window_shell/permissions.hpp"
#include "platform/window_shell/shell_settings.hpp"
#include "platform/window_shell/tray.hpp"
#include "platform/window_shell/window_loop.hpp"
#include "platform/window_shell/window_registry.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

struct WindowShellOptions {
  std::filesystem::path data_dir;  // receives window-shell.json
  ShellSettings settings;          // port and token
  InvocationHandler on_invocation;
  // The commands that run off the window thread. Once the loop has delivered
  // `ready`, their invocations go to `on_invocation` straight from the
  // connection's thread (which must not block), without waiting for the
  // window thread; all others, and every call before `ready`, go through the
  // window thread's queue in order.
  std::function<bool(std::string_view command)> runs_off_window_thread{};
  // Runs work that may take a while (decoding a front-end file) off the
  // connection's thread; without it that work runs in place.
  std::function<void(std::function<void()>)> run_blocking{};
  HttpServerLimits limits{};
  const AssetSource* assets = nullptr;  // not owned; must outlive the host
  CspDirectives content_security_policy;
  PermissionAuthority permissions;
};

class WindowShellHost {
 public:
  explicit WindowShellHost(WindowShellOptions options);
  ~WindowShellHost();  // stop()

  WindowShellHost(const WindowShellHost&) = delete;
  WindowShellHost& operator=(const WindowShellHost&) = delete;

  // Binds 127.0.0.1 and starts serving. Invocations wait in the window
  // thread's queue until run().
  std::expected<void, std::string> start();

  // After start(), once what the commands need is ready: writes
  // window-shell.json (url, port, token, pid; mode 0600) into the data folder
  // and prints the start line "Brindlemoor is running at <url>", by which
  // front ends find the host.
  std::expected<void, std::string> announce();

  // After start(): the port listened on, and "http://127.0.0.1:<port>/?token=<token>".
  std::uint16_t port() const;
  const std::string& url() const;

  // The event loop, on the calling thread, which becomes the window thread:
  // delivers `ready`, then runs invocations, tray events and posted tasks one
  // at a time until request_exit(). At the exit's turn it drains the server
  // (calls under way are given up to `limits.drain_timeout` to answer, calls
  // not yet started are answered 503 unrun), then delivers `exit_requested`
  // and `exit`, stops the server and returns the exit code.
  int run(const std::function<void(RunEvent)>& on_event);
  void post(std::function<void()> task);
  // Begins the stop: from now on every new request is answered 503 at once
  // and no call starts, while calls already started go on to their answers.
  // False when the loop has already ended.
  bool request_exit(int code);
  bool on_window_thread() const;

  // Stops serving: calls that never started receive 503, calls still under
  // way are closed unanswered, event streams end, the loop ends without
  // further events. Idempotent. Not to be called from inside an HTTP request
  // of this host.
  void stop();

  // To every window's event streams when `window` is empty, else to that window's.
  void emit(std::string_view event, std::string_view json, std::string_view window = {});

  WindowRegistry& windows();

  // The one tray icon; fails when one exists already.
  std::expected<void, std::string> create_tray(TraySpec tray);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindlemoor::platform
