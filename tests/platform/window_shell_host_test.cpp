#include "shell_test_support.hpp"

#include "fixtures/event_stream_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::platform::shell_testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Answers every call with its name, arguments (or raw bytes) and window.
bool echo(InvocationRequest&& request) {
  if (request.command.starts_with("unknown")) return false;
  json report = {{"command", request.command}, {"window", request.window}};
  if (const auto* args = std::get_if<json>(&request.arguments)) {
    report["arguments"] = *args;
  } else {
    const auto& bytes = std::get<RawBody>(request.arguments).bytes;
    report["raw"] = std::string(bytes.begin(), bytes.end());
  }
  request.answer(request.command != "fail", report.dump());
  return true;
}

TEST(WindowShellHost, RefusesCallsWithoutTheRightToken) {
  std::atomic<int> calls{0};
  RunningShell shell([&](InvocationRequest&& request) {
    ++calls;
    return echo(std::move(request));
  });
  const std::string other_cookie = session_cookie_name(shell.host().port()) + "=wrong";
  const std::vector<httplib::Headers> refused = {
      {},
      {{"Authorization", "Bearer wrong"}},
      {{"Authorization", std::string("Bearer ") + test_token + "x"}},
      {{"Authorization", std::string("Basic ") + test_token}},
      {{"Cookie", other_cookie}},
      {{"Cookie", std::string("brindlemoor_shell_1=") + test_token}},  // another port's session
  };
  auto client = shell.client(false);
  for (const auto& headers : refused) {
    auto post = client->Post("/ipc/anything", headers, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
    EXPECT_EQ(post->body.find(test_token), std::string::npos);
    auto events = client->Get("/events", headers);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 401);
  }
  EXPECT_EQ(calls, 0);
}

TEST(WindowShellHost, RefusesForeignHostAndOrigin) {
  RunningShell shell(echo);
  const std::string port = std::to_string(shell.host().port());
  const std::string other_port = std::to_string(shell.host().port() == 1 ? 2 : shell.host().port() - 1);
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1:" + other_port}}, 403},
      {{{"Host", "127.0.0.2:" + port}}, 403},
      {{{"Origin", "http://evil.example:" + port}}, 403},
      {{{"Origin", "http://127.0.0.1:" + other_port}}, 403},
      {{{"Origin", "https://127.0.0.1:" + port}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
      {{{"Host", "LocalHost:" + port}}, 200},
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
  };
  auto client = shell.client();
  for (const auto& [headers, status] : cases) {
    auto post = client->Post("/ipc/echo", headers, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, status) << headers.begin()->first << ": " << headers.begin()->second;
    auto page = client->Get("/", headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, status);
  }
}

TEST(WindowShellHost, OpeningAPageWithTheTokenSetsTheSessionCookie) {
  RunningShell shell(echo);
  auto client = shell.client(false);

  auto wrong = client->Get("/?token=wrong");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto page = client->Get(std::string("/?token=") + test_token);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<title>main</title>");
  const std::string cookie = page->get_header_value("Set-Cookie");
  const std::string name_value = session_cookie_name(shell.host().port()) + "=" + test_token;
  EXPECT_EQ(cookie, name_value + "; HttpOnly; SameSite=Strict; Path=/");

  auto call = client->Post("/ipc/echo", {{"Cookie", "other=1; " + name_value}}, "{}", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
}

TEST(WindowShellHost, AnswersInvocationsWithTheirResultOrFailureValue) {
  RunningShell shell(echo);
  auto client = shell.client();
  struct Case {
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
    json answer;
  };
  const std::vector<Case> cases = {
      {"/ipc/echo", {}, R"({"a":1,"a":2})", 200, {{"command", "echo"}, {"window", "main"}, {"arguments", {{"a", 2}}}}},
      {"/ipc/echo", {}, "", 200, {{"command", "echo"}, {"window", "main"}, {"arguments", json::object()}}},
      {"/ipc/echo", {}, "[1]", 200, {{"command", "echo"}, {"window", "main"}, {"arguments", {1}}}},
      {"/ipc/echo", {}, "not json", 200, {{"command", "echo"}, {"window", "main"}, {"raw", "not json"}}},
      {"/ipc/echo",
       {{"X-Brindlemoor-Window", "dictation"}},
       "{}",
       200,
       {{"command", "echo"}, {"window", "dictation"}, {"arguments", json::object()}}},
      {"/ipc/echo",
       {{"X-Brindlemoor-Window", "settings"}},
       "{}",
       200,
       {{"command", "echo"}, {"window", "main"}, {"arguments", json::object()}}},
      {"/ipc/fail", {}, "{}", 400, {{"command", "fail"}, {"window", "main"}, {"arguments", json::object()}}},
      {"/ipc/plugin%3Aevent%7Clisten", {}, "{}", 400, "Command plugin:event|listen not allowed by ACL"},
      {"/ipc/unknown_name", {}, "{}", 404, "Command unknown_name not found"},
      {"/ipc/unknown%20", {}, "{}", 404, "Command unknown  not found"},
  };
  for (const auto& c : cases) {
    auto response = client->Post(c.path, c.headers, c.body, "application/json");
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(response->body), c.answer) << c.path << " " << c.body;
  }
}

// One connection on which requests are written exactly as given.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Only keeps a broken host from hanging the suite.
    const timeval patience{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~RawConnection() { ::close(fd_); }

  bool send(std::string_view bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `text` has arrived (true), or the connection ends (false).
  bool read_until(std::string_view text) {
    char buffer[4096];
    while (received_.find(text) == std::string::npos) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // True once the host has closed the connection (after whatever it sent).
  bool read_to_end() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  const std::string& received() const { return received_; }

  // Sends `request` and reads one response: its status line and body.
  std::pair<std::string, std::string> exchange(const std::string& request) {
    if (!connected_ || ::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    std::string received;
    std::size_t header_end = std::string::npos;
    std::size_t length = 0;
    char buffer[4096];
    while (header_end == std::string::npos || received.size() < header_end + 4 + length) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return {};
      received.append(buffer, static_cast<std::size_t>(n));
      if (header_end == std::string::npos && (header_end = received.find("\r\n\r\n")) != std::string::npos) {
        const auto at = received.find("Content-Length: ");
        if (at != std::string::npos && at < header_end) length = std::stoul(received.substr(at + 16));
      }
    }
    return {received.substr(0, received.find("\r\n")), received.substr(header_end + 4, length)};
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

using StatusAndBody = std::pair<std::string, std::string>;

TEST(WindowShellHost, ReadsBodiesByTheirFramingOnly) {
  RunningShell shell(echo);
  RawConnection connection(shell.host().port());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(shell.host().port()) + "\r\n";
  const std::string token = std::string("Authorization: Bearer ") + test_token + "\r\n";

  // Without Content-Length there is no body: answered at once, not after the
  // connection closes.
  EXPECT_EQ(connection.exchange("POST /ipc/first HTTP/1.1\r\n" + host + token + "\r\n"),
            StatusAndBody("HTTP/1.1 200 OK", R"({"arguments":{},"command":"first","window":"main"})"));
  // A refused call's body is still read, not taken for the next request.
  const std::string smuggled = "POST /ipc/smuggled HTTP/1.1\r\n" + host + token + "\r\n";
  EXPECT_EQ(connection
                .exchange("POST /ipc/second HTTP/1.1\r\n" + host +
                          "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled)
                .first,
            "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(connection.exchange("POST /ipc/third HTTP/1.1\r\n" + host + token + "Content-Length: 2\r\n\r\n[]"),
            StatusAndBody("HTTP/1.1 200 OK", R"({"arguments":[],"command":"third","window":"main"})"));
}

TEST(WindowShellHost, EmptyNameWithoutAHandlerIsNotFound) {
  RunningShell shell;
  auto response = shell.client()->Post("/ipc/", "", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, R"("Command  not found")");
}

TEST(WindowShellHost, DispatchesOneAtATimeOnTheWindowThreadWhileAnswersMayComeLater) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  AnswerCallback held;  // the answer of "held", sent by a later call
  std::atomic<bool> holding{false};
  WindowShellHost* host = nullptr;
  std::atomic<bool> on_window_thread{true};

  RunningShell shell([&](InvocationRequest&& request) {
    const int now = ++running;
    most_running = std::max(most_running.load(), now);
    on_window_thread = on_window_thread && host->on_window_thread();
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (request.command == "held") {
      held = std::move(request.answer);
      holding = true;
    } else {
      if (request.command == "release") std::thread([answer = held] { answer(true, R"("late")"); }).detach();
      request.answer(true, "null");
    }
    --running;
    return true;
  });
  host = &shell.host();

  std::thread waiting([&] {
    auto response = shell.client()->Post("/ipc/held", "{}", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"("late")");
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));

  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      auto response = shell.client()->Post("/ipc/other", "{}", "application/json");
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
    });
  }
  for (auto& caller : callers) caller.join();
  auto release = shell.client()->Post("/ipc/release", "{}", "application/json");
  ASSERT_TRUE(release);
  waiting.join();

  EXPECT_EQ(most_running, 1);
  EXPECT_TRUE(on_window_thread);
  EXPECT_EQ(threads, std::set<std::thread::id>{shell.loop_thread()});
}

// As a browser would ask: compressed frames would sit in the compressor.
class EventReader : public testing::EventStreamReader {
 public:
  EventReader(const RunningShell& shell, const std::string& path)
      : EventStreamReader(shell.client(), path, {{"Accept-Encoding", "gzip, deflate, br"}}) {}
};

TEST(WindowShellHost, EventStreamsReceiveEventsForAllWindowsOrTheirOwn) {
  RunningShell shell;
  EventReader dictation(shell, "/events?window=dictation");
  EventReader main_window(shell, "/events");
  ASSERT_TRUE(eventually([&] { return !dictation.received().empty() && !main_window.received().empty(); }));

  shell.host().emit("brindlemoor://only-main", R"({"n":1})", "main");
  shell.host().emit("brindlemoor://only-dictation", R"({"n":2})", "dictation");
  shell.host().emit("brindlemoor://everyone", R"({"n":3})");

  const std::string everyone = "event: brindlemoor://everyone\ndata: {\"n\":3}\n\n";
  ASSERT_TRUE(eventually([&] { return dictation.received().ends_with(everyone); }));
  ASSERT_TRUE(eventually([&] { return main_window.received().ends_with(everyone); }));
  EXPECT_EQ(dictation.received(), ": connected\n\nevent: brindlemoor://only-dictation\ndata: {\"n\":2}\n\n" + everyone);
  EXPECT_EQ(main_window.received(), ": connected\n\nevent: brindlemoor://only-main\ndata: {\"n\":1}\n\n" + everyone);
}

TEST(WindowShellHost, WritesItsAddressFileReadableOnlyByTheOwner) {
  RunningShell shell;
  const auto path = shell.data_dir() / "window-shell.json";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  const auto state = nlohmann::ordered_json::parse(text);
  const std::string url = "http://127.0.0.1:" + std::to_string(shell.host().port()) + "/?token=" + test_token;
  EXPECT_EQ(state, nlohmann::ordered_json(
                       {{"url", url}, {"port", shell.host().port()}, {"token", test_token}, {"pid", ::getpid()}}));
  EXPECT_EQ(shell.host().url(), url);
  // Nothing else (no temporary file) is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shell.data_dir()), {}), 1);
}

TEST(WindowShellHost, ServesTheFrontEndWithItsPolicyOnPages) {
  RunningShell shell;
  auto client = shell.client(false);
  struct Case {
    std::string path;
    std::string body;
    std::string type;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"/", "<title>main</title>", "text/html", true},
      {"/nope", "<title>main</title>", "text/html", true},
      {"/dictation", "<title>voice</title>", "text/html", true},
      {"/assets/app.js", "export {};", "text/javascript", false},
  };
  for (const auto& c : cases) {
    auto response = client->Get(c.path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(response->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"),
              c.policy ? "default-src 'self'; script-src 'self' 'sha256-abc'" : "")
        << c.path;
  }
}

TEST(WindowShellHost, TrayMenuItemsAndClicksReachTheirHandlersOnTheWindowThread) {
  RunningShell shell;
  std::vector<std::string> chosen;
  int clicks = 0;
  bool on_window_thread = true;
  ASSERT_TRUE(shell.host().create_tray(TraySpec{
      .id = "tray",
      .tooltip = "tip",
      .menu = {{"open", "Open", true}, {"quit", "Quit", true}},
      .on_menu_event =
          [&](std::string_view id) {
            on_window_thread = on_window_thread && shell.host().on_window_thread();
            chosen.emplace_back(id);
          },
      .on_icon_event =
          [&](const TrayIconEvent& event) {
            if (event.button == MouseButton::left && event.state == MouseButtonState::up) ++clicks;
          },
  }));
  TraySpec second;
  second.id = "second";
  EXPECT_FALSE(shell.host().create_tray(std::move(second)));

  auto client = shell.client();
  auto menu = client->Get("/tray");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->body, R"({"id":"tray","tooltip":"tip","menu":[{"id":"open","text":"Open","enabled":true},)"
                        R"({"id":"quit","text":"Quit","enabled":true}]})");
  EXPECT_EQ(client->Post("/tray/menu/quit", "", "application/json")->status, 200);
  EXPECT_EQ(client->Post("/tray/menu/open", "", "application/json")->status, 200);
  EXPECT_EQ(client->Post("/tray/menu/other", "", "application/json")->status, 404);
  EXPECT_EQ(client->Post("/tray/click", "", "application/json")->status, 200);
  EXPECT_EQ(shell.client(false)->Post("/tray/menu/quit", "", "application/json")->status, 401);

  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open"}));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(on_window_thread);
}

TEST(WindowShellHost, GrantedBuiltInCommandsActOnTheCallingWindow) {
  PermissionAuthority authority;
  for (const char* key : {"plugin:window|minimize", "plugin:window|is_maximized", "plugin:window|toggle_maximize",
                          "plugin:event|emit_to"}) {
    authority.grants[key] = {
        CommandGrant{.origin = OriginKind::local, .windows = {"dictation", "main"}, .webviews = {}}};
  }
  RunningShell shell({}, authority);
  shell.host().windows().create({.label = "main", .url = "index.html", .title = "Main"});
  auto client = shell.client();
  const auto call = [&](const std::string& command, const std::string& window, const std::string& body = "{}") {
    auto response = client->Post("/ipc/" + command, {{"X-Brindlemoor-Window", window}}, body, "application/json");
    return std::pair{response->status, response->body};
  };

  EXPECT_EQ(call("plugin:window|is_maximized", "main"), std::pair(200, std::string("false")));
  EXPECT_EQ(call("plugin:window|toggle_maximize", "main"), std::pair(200, std::string("null")));
  EXPECT_EQ(call("plugin:window|is_maximized", "main"), std::pair(200, std::string("true")));
  EXPECT_EQ(call("plugin:window|minimize", "main"), std::pair(200, std::string("null")));
  EXPECT_TRUE(shell.host().windows().state("main")->minimized);
  // The dictation window is granted the same, but does not exist here.
  EXPECT_EQ(call("plugin:window|minimize", "dictation"), std::pair(400, std::string(R"("window not found")")));
  // Granted to nobody.
  EXPECT_EQ(call("plugin:window|close", "main"),
            std::pair(400, std::string(R"("Command plugin:window|close not allowed by ACL")")));
  EXPECT_TRUE(shell.host().windows().exists("main"));

  EventReader reader(shell, "/events?window=dictation");
  ASSERT_TRUE(eventually([&] { return !reader.received().empty(); }));
  EXPECT_EQ(call("plugin:event|emit_to", "main", R"({"target":"dictation","event":"ping","payload":[1]})").first, 200);
  ASSERT_TRUE(eventually([&] { return reader.received().ends_with("event: ping\ndata: [1]\n\n"); }));
}

TEST(WindowShellHost, BuiltInCommandsRefuseAKeyWrittenTwiceAndDoNothing) {
  PermissionAuthority authority;
  authority.grants["plugin:event|emit"] = {
      CommandGrant{.origin = OriginKind::local, .windows = {"main"}, .webviews = {}}};
  RunningShell shell({}, authority);
  shell.host().windows().create({.label = "main", .url = "index.html", .title = "Main"});
  EventReader reader(shell, "/events?window=main");
  ASSERT_TRUE(eventually([&] { return !reader.received().empty(); }));
  auto client = shell.client();
  const auto emit = [&](const std::string& body) {
    auto response = client->Post("/ipc/plugin:event|emit", {{"X-Brindlemoor-Window", "main"}}, body, "application/json");
    return std::pair{response->status, response->body};
  };

  EXPECT_EQ(emit(R"({"event":"first","event":"second"})"),
            std::pair(400, std::string(R"("invalid args `event` for command `plugin:event|emit`: duplicate field `event`")")));
  EXPECT_EQ(emit(R"({"event":"third","payload":{"a":1,"a":2}})"),
            std::pair(400, std::string(R"("invalid args `payload` for command `plugin:event|emit`: duplicate field `a`")")));
  EXPECT_EQ(emit(R"({"event":"fourth"})").first, 200);
  ASSERT_TRUE(eventually([&] { return reader.received().find("event: fourth") != std::string::npos; }));
  EXPECT_EQ(reader.received().find("event: second"), std::string::npos);
  EXPECT_EQ(reader.received().find("event: third"), std::string::npos);
}

TEST(WindowShellHost, PagesReportWhereTheirWindowIsAndItsMovesReachTheWindow) {
  RunningShell shell;
  std::mutex mutex;
  std::vector<std::pair<int, int>> moves;
  shell.host().windows().create({.label = "dictation", .url = "dictation.html", .title = "Voice"},
                                [&](const WindowEvent& event) {
                                  std::lock_guard lock(mutex);
                                  if (event.kind == WindowEvent::Kind::moved) moves.emplace_back(event.x, event.y);
                                });
  auto client = shell.client();
  const auto report = [&](const std::string& window, const std::string& body) {
    auto response = client->Post("/windows/geometry", {{"X-Brindlemoor-Window", window}}, body, "application/json");
    return std::pair{response->status, response->body};
  };
  const std::string placed =
      R"({"x":10,"y":20,"width":328,"height":80,"scale":2,"workArea":{"x":0,"y":0,"width":2560,"height":1400}})";
  EXPECT_EQ(report("dictation", placed), std::pair(200, std::string("null")));
  const auto geometry = shell.host().windows().state("dictation")->geometry.value();
  EXPECT_EQ(geometry.inner.width, 328);
  EXPECT_EQ(geometry.scale, 2.0);
  EXPECT_EQ(geometry.work_area->height, 1400);
  // The same place again is no move; a new one is.
  EXPECT_EQ(report("dictation", placed).first, 200);
  EXPECT_EQ(report("dictation", R"({"x":30,"y":20,"width":328,"height":80,"scale":2,"workArea":null})").first, 200);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{10, 20}, {30, 20}}));
  }
  EXPECT_FALSE(shell.host().windows().state("dictation")->geometry->work_area.has_value());

  const std::pair<int, std::string> invalid{400, R"("The window geometry is invalid.")"};
  for (const std::string body : {"{}", "not json", R"({"x":1,"y":2,"width":3,"height":4,"scale":0})",
                                 R"({"x":1.5,"y":2,"width":3,"height":4,"scale":1})",
                                 R"({"x":1,"y":2,"width":-3,"height":4,"scale":1})",
                                 R"({"x":4294967296,"y":2,"width":3,"height":4,"scale":1})",
                                 R"({"x":1,"y":2,"width":3,"height":4,"scale":1,"workArea":{"x":0}})"}) {
    EXPECT_EQ(report("dictation", body), invalid) << body;
  }
  // There is no main window here to report for.
  EXPECT_EQ(report("main", placed).first, 404);
}

// A call still under way once the drain's time is up may yet change
// something: it is released without an answer, never told 503.
TEST(WindowShellHost, StopReleasesCallsStillWaitingForAnAnswer) {
  AnswerCallback never_answered;
  std::atomic<bool> holding{false};
  auto shell = std::make_unique<RunningShell>(
      [&](InvocationRequest&& request) {
        never_answered = std::move(request.answer);
        holding = true;
        return true;
      },
      PermissionAuthority{}, [](WindowShellOptions& options) { options.limits.drain_timeout = 0ms; });
  std::thread caller([client = shell->client()] {
    auto response = client->Post("/ipc/forever", "{}", "application/json");
    EXPECT_FALSE(response);
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  shell.reset();
  caller.join();
  never_answered(true, "null");  // a late answer after the host is gone is harmless
}

// The stop begins with the exit's request: calls already started, on the
// window thread or off it, get their own answers, and the exit waits for
// them; a call still queued never runs and a call from then on is refused at
// once, both with 503.
TEST(WindowShellHost, AtTheStopCallsUnderWayAreAnsweredAndNoneStartsAfterIt) {
  std::latch release_held(1);
  std::atomic<bool> held_running{false};
  std::atomic<bool> direct_taken{false};
  std::atomic<bool> queued_seen{false};
  std::atomic<int> others_run{0};
  AnswerCallback direct_answer;
  RunningShell shell(
      [&](InvocationRequest&& request) {
        if (request.command == "direct") {
          direct_answer = std::move(request.answer);
          direct_taken = true;
        } else if (request.command == "held") {
          held_running = true;
          release_held.wait();
          request.answer(true, R"("held done")");
        } else {
          ++others_run;
          request.answer(true, "null");
        }
        return true;
      },
      {},
      [&](WindowShellOptions& options) {
        options.limits.drain_timeout = 1min;  // only a drain that misses the answer waits it out
        // Asked as the call is taken up, before it is queued for the window thread.
        options.runs_off_window_thread = [&](std::string_view command) {
          if (command == "queued") queued_seen = true;
          return command.starts_with("direct");
        };
      });
  const auto call = [&](std::string command) {
    return std::async(std::launch::async, [&shell, command] {
      auto response = shell.client()->Post("/ipc/" + command, "{}", "application/json");
      return response ? std::pair(response->status, response->body) : std::pair(-1, std::string());
    });
  };
  const std::pair<int, std::string> stopping{503, R"("The window shell is stopping.")"};

  auto direct = call("direct");
  ASSERT_TRUE(eventually([&] { return direct_taken.load(); }));
  auto held = call("held");
  ASSERT_TRUE(eventually([&] { return held_running.load(); }));
  auto queued = call("queued");
  ASSERT_TRUE(eventually([&] { return queued_seen.load(); }));

  ASSERT_TRUE(shell.host().request_exit(0));
  EXPECT_EQ(call("late").get(), stopping);
  EXPECT_EQ(call("direct-late").get(), stopping);

  release_held.count_down();
  EXPECT_EQ(held.get(), std::pair(200, std::string(R"("held done")")));
  EXPECT_EQ(queued.get(), stopping);
  // The exit waits for the call still under way off the window thread.
  EXPECT_FALSE(shell.exit_requested());
  direct_answer(true, R"("direct done")");
  EXPECT_EQ(direct.get(), std::pair(200, std::string(R"("direct done")")));
  EXPECT_TRUE(eventually([&] { return shell.exit_requested(); }));
  EXPECT_EQ(others_run, 0);
}

std::string head_of(RunningShell& shell, std::string_view request_line, bool token) {
  std::string head = std::string(request_line) + "\r\nHost: 127.0.0.1:" + std::to_string(shell.host().port()) + "\r\n";
  if (token) head += std::string("Authorization: Bearer ") + test_token + "\r\n";
  return head;
}

TEST(WindowShellHost, KeepsAnsweringWhileClientsDripAndManyStreamsStayOpen) {
  RunningShell shell(echo, {}, [](WindowShellOptions& options) { options.limits.request_timeout = 1s; });
  const std::uint16_t port = shell.host().port();

  std::vector<std::unique_ptr<RawConnection>> drippers;
  for (int i = 0; i < 100; ++i) {
    drippers.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(drippers.back()->send(i % 2 == 0 ? "POST /ipc/slow HTTP/1.1\r\n" : "P"));
  }
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    while (dripping) {
      for (auto& dripper : drippers) dripper->send("X");
      std::this_thread::sleep_for(200ms);
    }
  });
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(streams.back()->send(head_of(shell, "GET /events HTTP/1.1", true) + "\r\n"));
    ASSERT_TRUE(streams.back()->read_until(": connected")) << i;
  }

  auto client = shell.client();
  for (int i = 0; i < 20; ++i) {
    auto response = client->Post("/ipc/call", "{}", "application/json");
    ASSERT_TRUE(response) << i;
    EXPECT_EQ(response->status, 200);
  }
  shell.host().emit("brindlemoor://ping", "{}");
  for (auto& stream : streams) EXPECT_TRUE(stream->read_until("event: brindlemoor://ping"));

  // A request that takes longer than its time-out loses its connection.
  for (auto& dripper : drippers) EXPECT_TRUE(dripper->read_to_end());
  dripping = false;
  drip.join();
}

TEST(WindowShellHost, RefusesOversizedAndUnauthorisedBodiesFromTheHeadAlone) {
  RunningShell shell(echo);
  const std::string huge = "Content-Length: 1073741824\r\n\r\n";
  struct Case {
    bool token;
    std::string status;
  };
  for (const Case& c : {Case{false, "HTTP/1.1 401 Unauthorized"}, Case{true, "HTTP/1.1 413 Payload Too Large"}}) {
    // No byte of the body is ever sent: the answer cannot wait for it.
    RawConnection connection(shell.host().port());
    ASSERT_TRUE(connection.send(head_of(shell, "POST /ipc/echo HTTP/1.1", c.token) + huge));
    ASSERT_TRUE(connection.read_until("\r\n\r\n"));
    EXPECT_TRUE(connection.received().starts_with(c.status + "\r\n")) << connection.received();
    EXPECT_NE(connection.received().find("Connection: close"), std::string::npos);
    EXPECT_TRUE(connection.read_to_end());
  }

  // A client that asks first is told to go on, and its body is read.
  RawConnection asking(shell.host().port());
  ASSERT_TRUE(asking.send(head_of(shell, "POST /ipc/asked HTTP/1.1", true) +
                          "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  ASSERT_TRUE(asking.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
  ASSERT_TRUE(asking.send("[]"));
  EXPECT_TRUE(asking.read_until(R"({"arguments":[],"command":"asked","window":"main"})"));
}

TEST(WindowShellHost, ClosesConnectionsLeftIdle) {
  RunningShell shell(echo, {}, [](WindowShellOptions& options) { options.limits.idle_timeout = 100ms; });
  RawConnection connection(shell.host().port());
  ASSERT_TRUE(connection.send(head_of(shell, "POST /ipc/once HTTP/1.1", true) + "\r\n"));
  ASSERT_TRUE(connection.read_until(R"("command":"once")"));
  EXPECT_TRUE(connection.read_to_end());
}

TEST(WindowShellHost, CallsOffTheWindowThreadSkipItsQueue) {
  std::atomic<bool> release{false};
  std::atomic<bool> blocking{false};
  std::mutex mutex;
  std::map<std::string, bool> on_window_thread;
  WindowShellHost* host = nullptr;
  RunningShell shell(
      [&](InvocationRequest&& request) {
        {
          std::lock_guard lock(mutex);
          on_window_thread[request.command] = host->on_window_thread();
        }
        if (request.command == "block") {
          blocking = true;
          while (!release) std::this_thread::sleep_for(1ms);
        }
        request.answer(true, "null");
        return true;
      },
      {},
      [](WindowShellOptions& options) {
        options.runs_off_window_thread = [](std::string_view command) { return command.starts_with("direct"); };
      });
  host = &shell.host();
  // Once the loop is ready the direct calls stop waiting for the window thread.
  ASSERT_EQ(shell.client()->Post("/ipc/first", "{}", "application/json")->status, 200);

  std::thread blocked([&] { EXPECT_EQ(shell.client()->Post("/ipc/block", "{}", "application/json")->status, 200); });
  ASSERT_TRUE(eventually([&] { return blocking.load(); }));
  EXPECT_EQ(shell.client()->Post("/ipc/direct", "{}", "application/json")->status, 200);
  release = true;
  blocked.join();

  std::lock_guard lock(mutex);
  EXPECT_EQ(on_window_thread, (std::map<std::string, bool>{{"block", true}, {"direct", false}, {"first", true}}));
}

// Small bodies are remembered per thread; each call must still read as its own
// body reads, whichever body came before it on either thread.
TEST(WindowShellHost, EveryBodyReadsAsItsOwnTextWhateverCameBefore) {
  const auto reading_of = [](InvocationRequest& request) {
    json report = {{"repeated", request.repeated_key
                                    ? json(request.repeated_key->member + "/" + request.repeated_key->key)
                                    : json(nullptr)}};
    if (const auto* args = std::get_if<json>(&request.arguments)) {
      report["arguments"] = *args;
    } else {
      const auto& bytes = std::get<RawBody>(request.arguments).bytes;
      report["raw"] = std::string(bytes.begin(), bytes.end());
    }
    return report;
  };
  RunningShell shell(
      [&](InvocationRequest&& request) {
        // A command that changed its arguments must not change the next call's.
        if (auto* args = std::get_if<json>(&request.arguments); args != nullptr && args->is_object()) {
          const json read = reading_of(request);
          (*args)["changed"] = true;
          request.answer(true, read.dump());
          return true;
        }
        request.answer(true, reading_of(request).dump());
        return true;
      },
      {},
      [](WindowShellOptions& options) {
        options.runs_off_window_thread = [](std::string_view command) { return command == "direct"; };
      });
  const auto expected = [](const std::string& body) {
    json report = {{"repeated", nullptr}};
    if (body.empty()) {
      report["arguments"] = json::object();
      return report;
    }
    auto document = support::parse_json_document(body, support::DuplicateKeys::keep_last);
    if (!document) {
      report["raw"] = body;
      return report;
    }
    if (document->repeated_key) {
      report["repeated"] = document->repeated_key->member + "/" + document->repeated_key->key;
    }
    report["arguments"] = document->value;
    return report;
  };
  const std::string large = R"({"request":{"text":")" + std::string(300, 'x') + R"("}})";
  const std::vector<std::string> bodies = {R"({"request":{}})",
                                           R"({"request":{}})",
                                           R"({"request":{"a":1,"a":2}})",
                                           R"({"request":{"a":1,"a":2}})",
                                           R"({"request":{}} )",
                                           "not json",
                                           "not json",
                                           R"({"request":{}})",
                                           "",
                                           R"([1,2])",
                                           R"([1,2])",
                                           large,
                                           large,
                                           R"({"request":{}})",
                                           R"({"b":1,"b":[true]})",
                                           R"({"b":1,"b":[true]})"};
  auto client = shell.client();
  ASSERT_EQ(client->Post("/ipc/first", "{}", "application/json")->status, 200);
  for (const std::string command : {"direct", "queued"}) {
    for (const std::string& body : bodies) {
      auto response = client->Post("/ipc/" + command, body, "application/json");
      ASSERT_TRUE(response) << body;
      EXPECT_EQ(json::parse(response->body), expected(body)) << command << " " << body;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::platform::shell_testing
