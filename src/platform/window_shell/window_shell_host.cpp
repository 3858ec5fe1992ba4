#include "platform/window_shell/window_shell_host.hpp"

#include "platform/atomic_file.hpp"
#include "platform/http_server/access_control.hpp"
#include "platform/http_server/event_stream.hpp"
#include "platform/window_shell/builtin_commands.hpp"
#include "support/json/json_text.hpp"

#include "support/encoding/percent_decoding.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using nlohmann::json;

constexpr std::string_view window_header = "X-Brindlemoor-Window";

std::string json_string(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResponse not_found(std::string_view command) {
  return json_response(404, json_string("Command " + std::string(command) + " not found"));
}

HttpResponse unauthorized() { return json_response(401, json_string("The session token is missing or wrong.")); }

std::string calling_window(const HttpRequest& request) {
  if (auto named = request.header(window_header)) return *named == "dictation" ? "dictation" : "main";
  return query_parameter(request.query, "window") == "dictation" ? "dictation" : "main";
}

struct ReadBody {
  InvocationArguments arguments;
  std::optional<support::RepeatedKey> repeated_key;
};

// Bodies up to this size are remembered with what they read to.
constexpr std::size_t remembered_body_bytes = 256;

// An empty body is "no arguments"; a body that is not JSON text is passed on
// as bytes, for the command to refuse in its own words. A key written twice
// is read here, once for every command, since the parsed value cannot show it.
//
// The front end sends the same few small bodies again and again (most
// commands take an empty request), so each thread keeps the last small body
// it read: copying its small value costs far less than reading the text again.
ReadBody read_body(const std::string& body) {
  if (body.empty()) return {json::object(), std::nullopt};
  thread_local std::string last_body;
  thread_local ReadBody last_read;
  const bool small = body.size() <= remembered_body_bytes;
  if (small && body == last_body) return last_read;
  auto document = support::parse_json_document(body, support::DuplicateKeys::keep_last);
  if (!document) return {RawBody{std::vector<std::uint8_t>(body.begin(), body.end())}, std::nullopt};
  ReadBody read{std::move(document->value), std::move(document->repeated_key)};
  if (small) {
    last_body = body;
    last_read = read;
  }
  return read;
}

enum class Route { invocation, events, tray, windows, window_geometry, tray_menu, tray_click, asset, none };

Route route_of(const HttpRequest& request) {
  const std::string_view path = request.path;
  const bool get = request.method == "GET" || request.method == "HEAD";
  if (request.method == "POST") {
    if (path.starts_with("/ipc/")) return Route::invocation;
    if (path.starts_with("/tray/menu/")) return Route::tray_menu;
    if (path == "/tray/click") return Route::tray_click;
    if (path == "/windows/geometry") return Route::window_geometry;
    return Route::none;
  }
  if (!get) return Route::none;
  if (path == "/events") return Route::events;
  if (path == "/tray") return Route::tray;
  if (path == "/windows") return Route::windows;
  return Route::asset;
}

std::optional<std::int32_t> whole_number(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<PhysicalRect> read_rect(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto x = whole_number(object, "x");
  auto y = whole_number(object, "y");
  auto width = whole_number(object, "width");
  auto height = whole_number(object, "height");
  if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
  return PhysicalRect{.x = *x, .y = *y, .width = *width, .height = *height};
}

// {"x","y","width","height"} of the inner rectangle in physical pixels,
// "scale" (positive) and "workArea" (a rectangle, or null without a monitor).
std::optional<WindowGeometry> read_geometry(const std::string& body) {
  auto document = json::parse(body, nullptr, false);
  auto inner = read_rect(document);
  if (!inner) return std::nullopt;
  auto scale = document.find("scale");
  if (scale == document.end() || !scale->is_number() || !(scale->get<double>() > 0) || scale->get<double>() > 64) {
    return std::nullopt;
  }
  WindowGeometry geometry{.inner = *inner, .scale = scale->get<double>(), .work_area = std::nullopt};
  if (auto area = document.find("workArea"); area != document.end() && !area->is_null()) {
    geometry.work_area = read_rect(*area);
    if (!geometry.work_area) return std::nullopt;
  }
  return geometry;
}

}  // namespace

struct WindowShellHost::Impl : HttpRoutes {
  explicit Impl(WindowShellOptions opts)
      : options(std::move(opts)), server(*this, options.limits), builtins(windows, events) {}

  WindowShellOptions options;
  LoopbackHttpServer server;
  WindowLoop loop;
  EventHub events;
  WindowRegistry windows;
  BuiltinCommands builtins;
  // Set once the loop has delivered `ready`, cleared when the stop begins:
  // only in between may calls bypass the window thread.
  std::atomic<bool> direct_calls{false};
  // Set when the stop begins: a call that has not started by then never does.
  std::atomic<bool> stop_begun{false};

  std::mutex tray_mutex;
  std::optional<TraySpec> tray;

  std::uint16_t port = 0;
  std::string url;
  bool started = false;
  std::mutex stop_mutex;

  bool authorized(const HttpRequest& request) const {
    const std::string& token = options.settings.token;
    if (auto authorization = request.header("Authorization")) {
      if (auto bearer = bearer_token(*authorization)) return tokens_equal(*bearer, token);
    }
    auto cookie = cookie_value(request.header("Cookie").value_or(""), session_cookie_name(port));
    return cookie && tokens_equal(*cookie, token);
  }

  // The page is opened with the token in its address, before any cookie is set.
  bool authenticated(const HttpRequest& head) override {
    if (authorized(head)) return true;
    auto token = query_parameter(head.query, "token");
    return token && tokens_equal(*token, options.settings.token);
  }

  std::optional<HttpResponse> screen(const HttpRequest& head) override {
    const auto origin = head.header("Origin");
    if (!is_own_host(head.header("Host").value_or(""), port) || (origin && !is_own_origin(*origin, port))) {
      return json_response(403, json_string("Requests must name this host's own address."));
    }
    const Route route = route_of(head);
    if (route == Route::none) return text_response(404, "Not Found");
    if (route == Route::asset) {
      auto token = query_parameter(head.query, "token");
      if (token && !tokens_equal(*token, options.settings.token)) return unauthorized();
      return std::nullopt;
    }
    if (!authorized(head)) return unauthorized();
    return std::nullopt;
  }

  void handle(HttpRequest request, HttpReply reply) override {
    switch (route_of(request)) {
      case Route::invocation: return handle_invocation(std::move(request), std::move(reply));
      case Route::events: return handle_events(request, reply);
      case Route::tray: return reply.send(tray_menu());
      case Route::windows: return reply.send(window_states());
      case Route::window_geometry: return handle_window_geometry(std::move(request), std::move(reply));
      case Route::tray_menu: return handle_tray_menu(request.path.substr(std::string_view("/tray/menu/").size()), reply);
      case Route::tray_click: return handle_tray_click(reply);
      case Route::asset: return handle_asset(std::move(request), std::move(reply));
      case Route::none: return reply.send(text_response(404, "Not Found"));
    }
  }

  // Runs `work` on the window thread; its reply may be sent later from any
  // thread. Work whose turn comes after the stop began is let go unrun, and
  // its reply, dropped unanswered, tells the client that nothing was done.
  void on_window_thread(HttpReply reply, std::function<void(const HttpReply&)> work) {
    loop.post([this, work = std::move(work), reply = std::move(reply)] {
      if (!stop_begun.load()) work(reply);
    });
  }

  // New requests are refused from now on; those under way go on.
  void begin_stop() {
    stop_begun = true;
    direct_calls = false;
    server.begin_stop();
  }

  // At the exit's turn, before the application stops what the calls use:
  // calls still queued are let go, and those under way are given up to the
  // drain timeout to answer.
  void drain() {
    begin_stop();
    loop.drop_queued();
    server.drain();
  }

  void dispatch(std::string command, ReadBody body, std::string window, const HttpReply& reply) {
    InvocationArguments& arguments = body.arguments;
    if (is_builtin_command(command)) {
      const Caller caller{.origin = OriginKind::local, .window = window, .webview = window};
      if (!is_allowed(options.permissions, command, caller)) {
        return reply.send(json_response(400, json_string(refusal_text(command))));
      }
      if (auto answer = builtins.run(command, arguments, body.repeated_key, window)) {
        return reply.send(json_response(answer->ok ? 200 : 400, std::move(answer->json)));
      }
      return reply.send(not_found(command));
    }
    bool taken = false;
    if (options.on_invocation) {
      // The name is kept for the "not found" answer below.
      taken = options.on_invocation(InvocationRequest{
          {.command = command, .arguments = std::move(arguments), .repeated_key = std::move(body.repeated_key)},
          std::move(window),
          [reply](bool ok, std::string json_text) { reply.send(json_response(ok ? 200 : 400, std::move(json_text))); },
      });
    }
    if (!taken) reply.send(not_found(command));
  }

  void handle_invocation(HttpRequest request, HttpReply reply) {
    std::string command = support::percent_decode(std::string_view(request.path).substr(std::string_view("/ipc/").size()));
    std::string window = calling_window(request);
    const bool direct = direct_calls.load() && options.runs_off_window_thread && !is_builtin_command(command) &&
                        options.runs_off_window_thread(command);
    if (direct) return dispatch(std::move(command), read_body(request.body), std::move(window), reply);
    on_window_thread(std::move(reply), [this, command = std::move(command), window = std::move(window),
                                        body = std::move(request.body)](const HttpReply& answer) {
      dispatch(command, read_body(body), window, answer);
    });
  }

  void handle_events(const HttpRequest& request, const HttpReply& reply) {
    auto subscriber = events.subscribe(calling_window(request));
    // The first bytes tell the page (and a test) that the stream is open.
    subscriber->push(": connected\n\n");
    HttpResponse head{.status = 200, .content_type = "text/event-stream", .headers = {{"Cache-Control", "no-store"}}, .body = {}};
    reply.stream(std::move(head), subscriber, [this, subscriber] { events.unsubscribe(subscriber); });
  }

  void handle_tray_menu(std::string item, HttpReply reply) {
    on_window_thread(std::move(reply), [this, item = std::move(item)](const HttpReply& answer) {
      std::function<void(std::string_view)> handler;
      bool found = false;
      {
        std::lock_guard lock(tray_mutex);
        if (tray) {
          for (const TrayMenuItem& entry : tray->menu) found = found || (entry.id == item && entry.enabled);
          handler = tray->on_menu_event;
        }
      }
      if (!found) return answer.send(json_response(404, json_string("The tray menu has no item " + item + ".")));
      if (handler) handler(item);
      answer.send(json_response(200, "null"));
    });
  }

  // A page's report of where its window is. Moves reach the window's
  // handler on the window thread, as a window system's move events would.
  void handle_window_geometry(HttpRequest request, HttpReply reply) {
    auto geometry = read_geometry(request.body);
    if (!geometry) return reply.send(json_response(400, json_string("The window geometry is invalid.")));
    on_window_thread(std::move(reply),
                     [this, window = calling_window(request), geometry = *geometry](const HttpReply& answer) {
                       if (!windows.report_geometry(window, geometry)) {
                         return answer.send(json_response(404, json_string("There is no window " + window + ".")));
                       }
                       answer.send(json_response(200, "null"));
                     });
  }

  void handle_tray_click(HttpReply reply) {
    on_window_thread(std::move(reply), [this](const HttpReply& answer) {
      std::function<void(const TrayIconEvent&)> handler;
      bool exists = false;
      {
        std::lock_guard lock(tray_mutex);
        exists = tray.has_value();
        if (tray) handler = tray->on_icon_event;
      }
      if (!exists) return answer.send(json_response(404, json_string("There is no tray icon.")));
      // A click as a pointer makes it: the left button, reported as it comes up.
      if (handler) handler(TrayIconEvent{.button = MouseButton::left, .state = MouseButtonState::up});
      answer.send(json_response(200, "null"));
    });
  }

  HttpResponse tray_menu() {
    std::lock_guard lock(tray_mutex);
    if (!tray) return json_response(404, json_string("There is no tray icon."));
    nlohmann::ordered_json menu = nlohmann::ordered_json::array();
    for (const TrayMenuItem& item : tray->menu) {
      menu.push_back({{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}});
    }
    const nlohmann::ordered_json body = {{"id", tray->id}, {"tooltip", tray->tooltip}, {"menu", menu}};
    return json_response(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // The windows' visibility is the shell's own state; the page reads it here.
  HttpResponse window_states() {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (std::string_view label : {"main", "dictation"}) {
      if (auto state = windows.state(label)) {
        body[std::string(label)] = {{"visible", state->visible},
                                    {"minimized", state->minimized},
                                    {"maximized", state->maximized},
                                    {"focused", state->focused}};
      }
    }
    return json_response(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void handle_asset(HttpRequest request, HttpReply reply) {
    auto work = [this, request = std::move(request), reply = std::move(reply)] { reply.send(asset(request)); };
    if (options.run_blocking) return options.run_blocking(std::move(work));
    work();
  }

  HttpResponse asset(const HttpRequest& request) const {
    HttpResponse response;
    if (query_parameter(request.query, "token")) {
      response.headers.emplace_back("Set-Cookie", session_cookie(port, options.settings.token));
    }
    if (options.assets == nullptr) {
      response.status = 404;
      response.content_type = "text/plain";
      response.body = "asset not found: " + asset_path_of(request.target);
      return response;
    }
    auto served = serve_asset(*options.assets, options.content_security_policy, request.target);
    if (!served) {
      response.status = 404;
      response.content_type = "text/plain";
      response.body = served.error();
      return response;
    }
    if (served->content_security_policy) {
      response.headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
    }
    response.content_type = served->content_type;
    response.body.assign(served->bytes.begin(), served->bytes.end());
    return response;
  }

  std::expected<void, std::string> write_state_file() const {
    const nlohmann::ordered_json state = {
        {"url", url}, {"port", port}, {"token", options.settings.token}, {"pid", ::getpid()}};
    const std::filesystem::path path = options.data_dir / "window-shell.json";
    std::error_code ignored;
    std::filesystem::create_directories(options.data_dir, ignored);
    // It names this run's port, token and pid: nothing of it outlives the process.
    if (!replace_file_atomically(path, state.dump(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 Durability::this_run_only)) {
      return std::unexpected(fmt::format("The window shell could not write {}.", path.string()));
    }
    return {};
  }
};

WindowShellHost::WindowShellHost(WindowShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WindowShellHost::~WindowShellHost() { stop(); }

std::expected<void, std::string> WindowShellHost::start() {
  Impl& host = *impl_;
  if (host.started) return std::unexpected("The window shell was started already.");
  if (host.options.settings.token.empty()) return std::unexpected("The window shell needs a session token.");
  host.started = true;

  auto port = host.server.listen(host.options.settings.port);
  if (!port) return std::unexpected(port.error());
  host.port = *port;
  host.url = fmt::format("http://127.0.0.1:{}/?token={}", host.port, host.options.settings.token);
  return {};
}

std::expected<void, std::string> WindowShellHost::announce() {
  Impl& host = *impl_;
  if (host.port == 0) return std::unexpected("The window shell is not listening.");
  if (auto written = host.write_state_file(); !written) return written;
  fmt::print("Brindlemoor is running at {}\n", host.url);
  std::fflush(stdout);
  return {};
}

std::uint16_t WindowShellHost::port() const { return impl_->port; }

const std::string& WindowShellHost::url() const { return impl_->url; }

int WindowShellHost::run(const std::function<void(RunEvent)>& on_event) {
  const int code = impl_->loop.run([&](RunEvent event) {
    if (event == RunEvent::exit_requested) impl_->drain();
    on_event(event);
    if (event == RunEvent::ready && !impl_->stop_begun.load()) impl_->direct_calls = true;
  });
  stop();
  return code;
}

void WindowShellHost::post(std::function<void()> task) { impl_->loop.post(std::move(task)); }

bool WindowShellHost::request_exit(int code) {
  // The stop begins with the request: no call starts after it.
  impl_->begin_stop();
  return impl_->loop.request_exit(code);
}

bool WindowShellHost::on_window_thread() const { return impl_->loop.on_loop_thread(); }

void WindowShellHost::stop() {
  Impl& host = *impl_;
  std::lock_guard lock(host.stop_mutex);
  host.begin_stop();
  // Streams end and dropped window-thread calls are answered 503 before the
  // server writes its last answers and closes.
  host.events.close();
  host.loop.stop();
  host.server.stop();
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
