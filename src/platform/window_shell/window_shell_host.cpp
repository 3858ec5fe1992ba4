#include "platform/window_shell/window_shell_host.hpp"

#include "platform/atomic_file.hpp"
#include "platform/window_shell/access_control.hpp"
#include "platform/window_shell/builtin_commands.hpp"
#include "platform/window_shell/event_stream.hpp"
#include "support/json_text.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view json_type = "application/json";
constexpr std::string_view window_header = "X-Brindlemoor-Window";
// Enough for both windows' event streams, their keep-alive connections and
// calls that wait on a busy window thread.
constexpr std::size_t http_threads = 32;
// Idle event streams send a comment this often, so that a page that went
// away is noticed and its stream ended.
constexpr auto event_keep_alive = 15s;

struct HttpAnswer {
  int status = 200;
  std::string body;
};

std::string json_string(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpAnswer not_found(std::string_view command) {
  return {404, json_string("Command " + std::string(command) + " not found")};
}

// Where HTTP worker threads wait for answers that the window thread, or a
// command's own thread later on, sends. Closing it releases every waiter.
class AnswerBoard {
 public:
  struct Slot {
    std::optional<HttpAnswer> answer;
  };

  void settle(Slot& slot, HttpAnswer answer) {
    {
      std::lock_guard lock(mutex_);
      if (slot.answer) return;  // one answer per call
      slot.answer = std::move(answer);
    }
    settled_.notify_all();
  }

  // Nothing when the board closed first.
  std::optional<HttpAnswer> wait(Slot& slot) {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return slot.answer.has_value() || closed_; });
    return slot.answer;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    settled_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  bool closed_ = false;
};

// Hands one answer to the board; copies share the call, so the first answer
// from any of them is the one.
class Settle {
 public:
  explicit Settle(std::shared_ptr<AnswerBoard> board)
      : board_(std::move(board)), slot_(std::make_shared<AnswerBoard::Slot>()) {}

  void operator()(HttpAnswer answer) const { board_->settle(*slot_, std::move(answer)); }
  std::optional<HttpAnswer> wait() const { return board_->wait(*slot_); }

 private:
  std::shared_ptr<AnswerBoard> board_;
  std::shared_ptr<AnswerBoard::Slot> slot_;
};

void reply(httplib::Response& res, int status, std::string_view json_body) {
  res.status = status;
  res.set_content(json_body.data(), json_body.size(), std::string(json_type));
}

std::string calling_window(const httplib::Request& req) {
  const std::string named = req.has_header(std::string(window_header))
                                ? req.get_header_value(std::string(window_header))
                                : req.get_param_value("window");
  return named == "dictation" ? "dictation" : "main";
}

// A request without Content-Length or chunked framing has no body (the
// library would otherwise wait for the connection to close).
std::string body_of(const httplib::Request& req, const httplib::ContentReader& content) {
  std::string body;
  const bool framed = req.has_header("Content-Length") ||
                      req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  if (framed) {
    content([&](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    });
  }
  return body;
}

// An empty body is "no arguments"; a body that is not JSON text is passed on
// as bytes, for the command to refuse in its own words.
InvocationArguments arguments_of(const std::string& body) {
  if (body.empty()) return json::object();
  auto document = support::parse_json_document(body, support::DuplicateKeys::keep_last);
  if (document) return std::move(document->value);
  return RawBody{std::vector<std::uint8_t>(body.begin(), body.end())};
}

}  // namespace

struct WindowShellHost::Impl {
  explicit Impl(WindowShellOptions opts) : options(std::move(opts)), builtins(windows, events) {}

  WindowShellOptions options;
  httplib::Server server;
  std::thread listener;
  std::atomic<bool> listener_ended{false};
  WindowLoop loop;
  EventHub events;
  WindowRegistry windows;
  BuiltinCommands builtins;
  std::shared_ptr<AnswerBoard> board = std::make_shared<AnswerBoard>();

  std::mutex tray_mutex;
  std::optional<TraySpec> tray;

  std::uint16_t port = 0;
  std::string url;
  bool started = false;
  std::mutex stop_mutex;

  bool authorized(const httplib::Request& req) const {
    const std::string& token = options.settings.token;
    const std::string authorization = req.get_header_value("Authorization");
    if (auto bearer = bearer_token(authorization)) return tokens_equal(*bearer, token);
    const std::string cookies = req.get_header_value("Cookie");
    auto cookie = cookie_value(cookies, session_cookie_name(port));
    return cookie && tokens_equal(*cookie, token);
  }

  // Runs `work` on the window thread and waits for the answer it settles,
  // which may come later from another thread.
  HttpAnswer on_window_thread(std::function<void(const Settle&)> work) {
    Settle settle(board);
    loop.post([work = std::move(work), settle] { work(settle); });
    if (auto answer = settle.wait()) return std::move(*answer);
    return {503, json_string("The window shell is stopping.")};
  }

  void dispatch(const std::string& command, InvocationArguments arguments, const std::string& window,
                const Settle& settle) {
    if (is_builtin_command(command)) {
      const Caller caller{.origin = OriginKind::local, .window = window, .webview = window};
      if (!is_allowed(options.permissions, command, caller)) return settle({400, json_string(refusal_text(command))});
      if (auto answer = builtins.run(command, arguments, window)) {
        return settle({answer->ok ? 200 : 400, std::move(answer->json)});
      }
      return settle(not_found(command));
    }
    bool taken = false;
    if (options.on_invocation) {
      taken = options.on_invocation(InvocationRequest{
          .command = command,
          .arguments = std::move(arguments),
          .window = window,
          .answer =
              [settle](bool ok, std::string json_text) {
                settle({ok ? 200 : 400, std::move(json_text)});
              },
      });
    }
    if (!taken) settle(not_found(command));
  }

  // The body is read in every case: left unread, it would be taken for the
  // next request on the connection.
  void handle_invocation(const httplib::Request& req, httplib::Response& res, const std::string& body) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    std::string command = req.path.substr(std::string_view("/ipc/").size());
    std::string window = calling_window(req);
    auto answer = on_window_thread([this, command = std::move(command), window = std::move(window),
                                    arguments = arguments_of(body)](const Settle& settle) mutable {
      dispatch(command, std::move(arguments), window, settle);
    });
    reply(res, answer.status, answer.body);
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    auto subscriber = events.subscribe(calling_window(req));
    // The first bytes tell the page (and a test) that the stream is open.
    subscriber->push(": connected\n\n");
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](std::size_t /*offset*/, httplib::DataSink& sink) {
          auto frames = subscriber->next(std::chrono::duration_cast<std::chrono::milliseconds>(event_keep_alive));
          if (!frames) {
            sink.done();
            return true;
          }
          const std::string text = frames->empty() ? std::string(": keep-alive\n\n") : std::move(*frames);
          return sink.write(text.data(), text.size());
        },
        [this, subscriber](bool /*success*/) { events.unsubscribe(subscriber); });
  }

  void handle_tray_menu(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    std::string item = req.path.substr(std::string_view("/tray/menu/").size());
    auto answer = on_window_thread([this, item = std::move(item)](const Settle& settle) {
      std::function<void(std::string_view)> handler;
      bool found = false;
      {
        std::lock_guard lock(tray_mutex);
        if (tray) {
          for (const TrayMenuItem& entry : tray->menu) found = found || (entry.id == item && entry.enabled);
          handler = tray->on_menu_event;
        }
      }
      if (!found) return settle({404, json_string("The tray menu has no item " + item + ".")});
      if (handler) handler(item);
      settle({200, "null"});
    });
    reply(res, answer.status, answer.body);
  }

  void handle_tray_click(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    auto answer = on_window_thread([this](const Settle& settle) {
      std::function<void(const TrayIconEvent&)> handler;
      bool exists = false;
      {
        std::lock_guard lock(tray_mutex);
        exists = tray.has_value();
        if (tray) handler = tray->on_icon_event;
      }
      if (!exists) return settle({404, json_string("There is no tray icon.")});
      // A click as a pointer makes it: the left button, reported as it comes up.
      if (handler) handler(TrayIconEvent{.button = MouseButton::left, .state = MouseButtonState::up});
      settle({200, "null"});
    });
    reply(res, answer.status, answer.body);
  }

  void handle_tray(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    std::lock_guard lock(tray_mutex);
    if (!tray) return reply(res, 404, json_string("There is no tray icon."));
    nlohmann::ordered_json menu = nlohmann::ordered_json::array();
    for (const TrayMenuItem& item : tray->menu) {
      menu.push_back({{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}});
    }
    const nlohmann::ordered_json body = {{"id", tray->id}, {"tooltip", tray->tooltip}, {"menu", menu}};
    reply(res, 200, body.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // The windows' visibility is the shell's own state; the page reads it here.
  void handle_windows(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return reply(res, 401, json_string("The session token is missing or wrong."));
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (std::string_view label : {"main", "dictation"}) {
      if (auto state = windows.state(label)) {
        body[std::string(label)] = {{"visible", state->visible},
                                    {"minimized", state->minimized},
                                    {"maximized", state->maximized},
                                    {"focused", state->focused}};
      }
    }
    reply(res, 200, body.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void handle_asset(const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("token")) {
      if (!tokens_equal(req.get_param_value("token"), options.settings.token)) {
        return reply(res, 401, json_string("The session token is missing or wrong."));
      }
      res.set_header("Set-Cookie", session_cookie(port, options.settings.token));
    }
    if (options.assets == nullptr) {
      res.status = 404;
      res.set_content("asset not found: " + asset_path_of(req.target), "text/plain");
      return;
    }
    auto served = serve_asset(*options.assets, options.content_security_policy, req.target);
    if (!served) {
      res.status = 404;
      res.set_content(served.error(), "text/plain");
      return;
    }
    if (served->content_security_policy) res.set_header("Content-Security-Policy", *served->content_security_policy);
    res.set_content(reinterpret_cast<const char*>(served->bytes.data()), served->bytes.size(), served->content_type);
  }

  void route() {
    server.new_task_queue = [] { return new httplib::ThreadPool(http_threads); };
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const bool own_origin = !req.has_header("Origin") || is_own_origin(req.get_header_value("Origin"), port);
      if (is_own_host(req.get_header_value("Host"), port) && own_origin) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      reply(res, 403, json_string("Requests must name this host's own address."));
      return httplib::Server::HandlerResponse::Handled;
    });
    // Handlers that take the content reader decide themselves whether there is a body.
    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    using Reader = const httplib::ContentReader&;
    server.Post(R"(/ipc/[\s\S]*)", [this](Request req, Response res, Reader content) {
      handle_invocation(req, res, body_of(req, content));
    });
    server.Get("/events", [this](const auto& req, auto& res) { handle_events(req, res); });
    server.Get("/tray", [this](const auto& req, auto& res) { handle_tray(req, res); });
    server.Get("/windows", [this](const auto& req, auto& res) { handle_windows(req, res); });
    server.Post(R"(/tray/menu/[\s\S]*)", [this](Request req, Response res, Reader content) {
      body_of(req, content);  // read and ignored
      handle_tray_menu(req, res);
    });
    server.Post("/tray/click", [this](Request req, Response res, Reader content) {
      body_of(req, content);  // read and ignored
      handle_tray_click(req, res);
    });
    server.Get(R"([\s\S]*)", [this](const auto& req, auto& res) { handle_asset(req, res); });
  }

  std::expected<void, std::string> write_state_file() const {
    const nlohmann::ordered_json state = {
        {"url", url}, {"port", port}, {"token", options.settings.token}, {"pid", ::getpid()}};
    const std::filesystem::path path = options.data_dir / "window-shell.json";
    std::error_code ignored;
    std::filesystem::create_directories(options.data_dir, ignored);
    if (!replace_file_atomically(path, state.dump())) {
      return std::unexpected(fmt::format("The window shell could not write {}.", path.string()));
    }
    return {};
  }

  void stop_listening() {
    server.stop();
    if (listener.joinable()) listener.join();
  }
};

WindowShellHost::WindowShellHost(WindowShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WindowShellHost::~WindowShellHost() { stop(); }

std::expected<void, std::string> WindowShellHost::start() {
  Impl& host = *impl_;
  if (host.started) return std::unexpected("The window shell was started already.");
  if (host.options.settings.token.empty()) return std::unexpected("The window shell needs a session token.");
  host.started = true;
  host.route();

  const std::uint16_t wanted = host.options.settings.port;
  if (wanted == 0) {
    const int bound = host.server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return std::unexpected("The window shell could not listen on 127.0.0.1.");
    host.port = static_cast<std::uint16_t>(bound);
  } else {
    if (!host.server.bind_to_port("127.0.0.1", wanted)) {
      return std::unexpected(fmt::format("The window shell could not listen on 127.0.0.1:{}.", wanted));
    }
    host.port = wanted;
  }
  host.url = fmt::format("http://127.0.0.1:{}/?token={}", host.port, host.options.settings.token);

  host.listener = std::thread([&host] {
    host.server.listen_after_bind();
    host.listener_ended = true;
  });
  // stop() only reaches a server that has begun its accept loop.
  while (!host.server.is_running() && !host.listener_ended) std::this_thread::sleep_for(1ms);
  if (!host.server.is_running()) {
    host.stop_listening();
    return std::unexpected(fmt::format("The window shell could not listen on 127.0.0.1:{}.", host.port));
  }

  if (auto written = host.write_state_file(); !written) {
    host.stop_listening();
    return written;
  }
  fmt::print("Brindlemoor is running at {}\n", host.url);
  std::fflush(stdout);
  return {};
}

std::uint16_t WindowShellHost::port() const { return impl_->port; }

const std::string& WindowShellHost::url() const { return impl_->url; }

int WindowShellHost::run(const std::function<void(RunEvent)>& on_event) {
  const int code = impl_->loop.run(on_event);
  stop();
  return code;
}

void WindowShellHost::post(std::function<void()> task) { impl_->loop.post(std::move(task)); }

bool WindowShellHost::request_exit(int code) { return impl_->loop.request_exit(code); }

bool WindowShellHost::on_window_thread() const { return impl_->loop.on_loop_thread(); }

void WindowShellHost::stop() {
  Impl& host = *impl_;
  std::lock_guard lock(host.stop_mutex);
  // Release everything an HTTP worker may wait on before waiting for the workers.
  host.board->close();
  host.events.close();
  host.loop.stop();
  host.stop_listening();
}

void WindowShellHost::emit(std::string_view event, std::string_view json_text, std::string_view window) {
  impl_->events.publish(event, json_text, window);
}

WindowRegistry& WindowShellHost::windows() { return impl_->windows; }

std::expected<void, std::string> WindowShellHost::create_tray(TraySpec tray) {
  std::lock_guard lock(impl_->tray_mutex);
  if (impl_->tray) return std::unexpected("A tray icon exists already.");
  if (tray.id.empty()) return std::unexpected("A tray icon needs an identifier.");
  impl_->tray = std::move(tray);
  return {};
}

}  // namespace brindlemoor::platform
