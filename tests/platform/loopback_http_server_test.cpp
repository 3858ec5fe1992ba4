#include "platform/http_server/loopback_http_server.hpp"

#include "platform/process/unique_fd.hpp"
#include "shell_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace brindlemoor::platform {
namespace {

using shell_testing::eventually;

class AnswerOk : public HttpRoutes {
 public:
  std::optional<HttpResponse> screen(const HttpRequest& /*head*/) override { return std::nullopt; }
  void handle(HttpRequest /*request*/, HttpReply reply) override { reply.send(text_response(200, "ok")); }
};

// Answers each path with its own body: large ones, an empty one, "ok" otherwise.
class AnswerByPath : public HttpRoutes {
 public:
  static HttpResponse answer_for(std::string_view path) {
    if (path == "/empty") return json_response(200, "");
    if (path == "/small") return text_response(200, "ok");
    // Every byte value, in a length no buffer size divides evenly.
    const std::size_t size = path == "/large" ? 700 * 1024 + 7 : 100 * 1024 + 3;
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 256) % 256);
    return json_response(200, std::move(body));
  }
  std::optional<HttpResponse> screen(const HttpRequest& /*head*/) override { return std::nullopt; }
  void handle(HttpRequest request, HttpReply reply) override { reply.send(answer_for(request.path)); }
};

// Everything the server sends until it closes, read `piece` bytes at a time.
std::string read_until_closed(int fd, std::size_t piece) {
  std::string received;
  std::vector<char> buffer(piece);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return received;
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// The descriptors of this process whose link names start with `prefix`
// (leaving out the one that lists them).
std::set<int> descriptors_of(std::string_view prefix) {
  std::set<int> found;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::stoi(entry->d_name);
    std::error_code error;
    const auto target = std::filesystem::read_symlink(std::filesystem::path("/proc/self/fd") / entry->d_name, error);
    if (fd != ::dirfd(listing) && !error && target.native().starts_with(prefix)) found.insert(fd);
  }
  ::closedir(listing);
  return found;
}

std::set<int> all_descriptors() { return descriptors_of(""); }

// What an epoll set holds, as the kernel lists it: one "tfd:" line each.
int watched_by(int epoll_fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(epoll_fd));
  int count = 0;
  for (std::string line; std::getline(info, line);) count += line.starts_with("tfd:") ? 1 : 0;
  return count;
}

// The server thread, by the name it gives itself once it runs.
std::optional<std::string> server_thread() {
  std::optional<std::string> found;
  eventually([&] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == "bm-shell-http") found = task.path().filename().native();
    }
    return found.has_value();
  });
  return found;
}

// While the thread sleeps in epoll, the timeout it sleeps with (-1 for none),
// as the kernel shows the call it is blocked in.
std::optional<int> epoll_timeout_of(const std::string& thread) {
  std::ifstream file("/proc/self/task/" + thread + "/syscall");
  long number = -1;
  std::array<std::string, 4> arguments;
  if (!(file >> number >> arguments[0] >> arguments[1] >> arguments[2] >> arguments[3])) return std::nullopt;
  if (number != SYS_epoll_wait && number != SYS_epoll_pwait) return std::nullopt;
  return static_cast<int>(std::stoull(arguments[3], nullptr, 16));
}

bool sleeps_without_timer(const std::string& thread) { return epoll_timeout_of(thread) == -1; }

// A client of the server on `port`; a receive window, when given, is set
// before connecting so that the kernel keeps to it.
UniqueFd connect_to(std::uint16_t port, int receive_buffer = 0) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receive_buffer > 0) {
    EXPECT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Sends one request whole.
bool send_request(const UniqueFd& fd) {
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

// Reads one whole answer (which says "ok" last).
std::string read_answer(const UniqueFd& fd) {
  std::string answer;
  std::array<char, 4096> buffer{};
  while (!answer.ends_with("ok")) {
    const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    answer.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return answer;
}

std::string round_trip(const UniqueFd& fd) {
  EXPECT_TRUE(send_request(fd));
  return read_answer(fd);
}

// A child that holds a copy of every descriptor of this process but
// `peer_end`, as any forked child does until it runs its program, and leaves
// when told.
class ForkedChild {
 public:
  explicit ForkedChild(int peer_end) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(peer_end);
      ::close(ends[1]);
      char byte = 0;
      static_cast<void>(::read(ends[0], &byte, 1));
      ::_exit(0);
    }
    ::close(ends[0]);
    release_ = UniqueFd(ends[1]);
  }
  ~ForkedChild() {
    release_.reset();
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

 private:
  pid_t pid_ = -1;
  UniqueFd release_;
};

TEST(LoopbackHttpServerTest, AClientConnectingBetweenBindAndServeIsAnsweredOnceServed) {
  AnswerOk routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error();
  const UniqueFd client = connect_to(*port);
  ASSERT_TRUE(send_request(client));
  // No thread reads yet: the connection waits in the backlog.
  pollfd readable{.fd = client.get(), .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&readable, 1, 100), 0);
  server.serve();
  const std::string answer = read_answer(client);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nok")) << answer;
}

TEST(LoopbackHttpServerTest, AClosedConnectionLeavesTheEpollSetWhileAChildHoldsItsSocket) {
  AnswerOk routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto epolls_before = descriptors_of("anon_inode:[eventpoll]");
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  std::optional<int> epoll_fd;
  for (int fd : descriptors_of("anon_inode:[eventpoll]")) {
    if (!epolls_before.contains(fd)) epoll_fd = fd;
  }
  ASSERT_TRUE(epoll_fd);
  ASSERT_EQ(watched_by(*epoll_fd), 2);  // the listener and the wake-up

  auto client = connect_to(*port);
  ASSERT_TRUE(round_trip(client).starts_with("HTTP/1.1 200"));
  ASSERT_EQ(watched_by(*epoll_fd), 3);
  {
    const ForkedChild child(client.get());  // holds the server's end of the connection
    client.reset();
    // An entry left behind would be reported ready without end, and the
    // server thread would never sleep again.
    EXPECT_TRUE(eventually([&] { return watched_by(*epoll_fd) == 2; }));
    const auto thread = server_thread();
    ASSERT_TRUE(thread);
    EXPECT_TRUE(eventually([&] { return sleeps_without_timer(*thread); }));

    auto next = connect_to(*port);
    EXPECT_TRUE(round_trip(next).starts_with("HTTP/1.1 200"));
  }
}

TEST(LoopbackHttpServerTest, SleepsWithoutATimerWhileNoConnectionHasADeadline) {
  AnswerOk routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  const auto thread = server_thread();
  ASSERT_TRUE(thread);
  EXPECT_TRUE(eventually([&] { return sleeps_without_timer(*thread); }));

  // An open connection has its idle deadline, and the thread wakes for it.
  auto client = connect_to(*port);
  ASSERT_TRUE(round_trip(client).starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(eventually([&] {
    const auto timeout = epoll_timeout_of(*thread);
    return timeout && *timeout > 0;
  }));

  client.reset();
  EXPECT_TRUE(eventually([&] { return sleeps_without_timer(*thread); }));
}

TEST(LoopbackHttpServerTest, EveryDescriptorOfTheServerClosesOnExec) {
  AnswerOk routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto before = all_descriptors();
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  auto client = connect_to(*port);
  ASSERT_TRUE(round_trip(client).starts_with("HTTP/1.1 200"));

  int opened = 0;
  for (int fd : all_descriptors()) {
    if (before.contains(fd) || fd == client.get()) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // a descriptor that closed meanwhile
    ++opened;
    EXPECT_NE(flags & FD_CLOEXEC, 0) << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
  }
  EXPECT_GE(opened, 4);  // listener, epoll, wake-up, the accepted connection
}

// Answers are written head and body apart; on the wire each must still be the
// one buffer serialize_response makes, through partial writes to a reader that
// falls behind, answers queued behind others, HEAD, empty bodies and a close.
TEST(LoopbackHttpServerTest, LargeAnswersGoOutAsTheirSerialisedBytes) {
  AnswerByPath routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  // A small receive window, set before connecting: the client falls behind.
  UniqueFd client = connect_to(*port, 4096);

  struct Call {
    std::string method;
    std::string path;
    bool close = false;
  };
  // More than the kernel's socket buffers hold, so the server's writes stop part way.
  std::vector<Call> calls;
  for (int round = 0; round < 4; ++round) {
    for (const char* path : {"/large", "/medium", "/empty", "/small", "/large"}) calls.push_back({"GET", path});
    calls.push_back({"HEAD", "/medium"});
    calls.push_back({"HEAD", "/empty"});
  }
  calls.push_back({"GET", "/medium", true});
  std::string requests;
  std::string expected;
  for (const Call& call : calls) {
    requests += call.method + " " + call.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    requests += call.close ? "Connection: close\r\n\r\n" : "\r\n";
    expected += serialize_response(AnswerByPath::answer_for(call.path), call.close, call.method == "HEAD");
  }
  ASSERT_EQ(::send(client.get(), requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));

  // Read in small pieces until the server closes.
  const std::string received = read_until_closed(client.get(), 1000);
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// Requests read while earlier answers filled the connection's output are
// answered once it drains, even when it drains in the write that follows.
TEST(LoopbackHttpServerTest, RequestsWaitingBehindAFullOutputAreAnsweredWhenItDrains) {
  AnswerByPath routes;
  HttpServerLimits limits;
  limits.max_pending_output_bytes = 16;  // each answer fills it
  LoopbackHttpServer server(routes, limits);
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  UniqueFd client = connect_to(*port);

  std::string requests;
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    const bool last = i == 4;
    requests += "GET /empty HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    requests += last ? "Connection: close\r\n\r\n" : "\r\n";
    expected += serialize_response(AnswerByPath::answer_for("/empty"), last, false);
  }
  ASSERT_EQ(::send(client.get(), requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));

  EXPECT_EQ(read_until_closed(client.get(), 4096), expected);
}

// Answers each request later, from another thread, in the order they came.
class AnswerWhenTold : public HttpRoutes {
 public:
  std::optional<HttpResponse> screen(const HttpRequest& /*head*/) override { return std::nullopt; }
  void handle(HttpRequest request, HttpReply reply) override {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(request.path, std::move(reply));
  }
  std::vector<std::string> paths_waiting() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& [path, reply] : waiting_) paths.push_back(path);
    return paths;
  }
  void answer_first() {
    std::unique_lock lock(mutex_);
    auto [path, reply] = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    lock.unlock();
    reply.send(text_response(200, path));
  }
  // Lets the first request's reply go unanswered, as work dropped before it began does.
  void drop_first() {
    std::unique_lock lock(mutex_);
    auto dropped = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    lock.unlock();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, HttpReply>> waiting_;
};

// A request that comes while the one before it is still being answered waits
// in the socket, is not handed on before that answer, and is answered after it.
TEST(LoopbackHttpServerTest, ARequestSentWhileAnAnswerIsAwaitedFollowsThatAnswer) {
  AnswerWhenTold routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  const UniqueFd client = connect_to(*port);
  const auto send_text = [&](std::string_view text) {
    return ::send(client.get(), text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  };
  using Paths = std::vector<std::string>;

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(send_text("GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == Paths{"/first"}; }));
    ASSERT_TRUE(send_text("GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Given time to be taken up, were it read now.
    pollfd quiet{.fd = client.get(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&quiet, 1, 50), 0);
    EXPECT_EQ(routes.paths_waiting(), Paths{"/first"});

    routes.answer_first();
    ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == Paths{"/second"}; }));
    routes.answer_first();
    const std::string expected = serialize_response(text_response(200, "/first"), false) +
                                 serialize_response(text_response(200, "/second"), false);
    std::string received;
    std::array<char, 4096> buffer{};
    while (received.size() < expected.size()) {
      const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
      ASSERT_GT(n, 0);
      received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, expected);
  }
}

// Reads exactly `size` bytes, or what came before the connection closed.
std::string receive(const UniqueFd& fd, std::size_t size) {
  std::string received;
  std::array<char, 4096> buffer{};
  while (received.size() < size) {
    const ssize_t n = ::recv(fd.get(), buffer.data(), std::min(buffer.size(), size - received.size()), 0);
    if (n <= 0) break;
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return received;
}

bool send_text(const UniqueFd& fd, std::string_view text) {
  return ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string get_request(std::string_view path) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", path);
}

std::string answer_to(std::string_view path) {
  return serialize_response(text_response(200, std::string(path)), false);
}

std::string stopping_answer() {
  return serialize_response(json_response(503, R"("The window shell is stopping.")"), false);
}

// Once the stop has begun a request the routes were given still gets its own
// answer, and the drain waits for it; a request from then on, or one whose
// body was still coming, is refused at once and never reaches the routes.
TEST(LoopbackHttpServerTest, ADrainWaitsForTheAnswersUnderWayWhileNewRequestsAreRefusedAtOnce) {
  using Paths = std::vector<std::string>;
  AnswerWhenTold routes;
  HttpServerLimits limits;
  limits.drain_timeout = std::chrono::minutes(1);  // only a drain that misses the answer waits it out
  LoopbackHttpServer server(routes, limits);
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();

  // A connection kept open between requests holds up nothing.
  const UniqueFd idle = connect_to(*port);
  ASSERT_TRUE(send_text(idle, get_request("/idle")));
  ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == Paths{"/idle"}; }));
  routes.answer_first();
  ASSERT_EQ(receive(idle, answer_to("/idle").size()), answer_to("/idle"));

  const UniqueFd under_way = connect_to(*port);
  ASSERT_TRUE(send_text(under_way, get_request("/under-way")));
  ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == Paths{"/under-way"}; }));
  const UniqueFd body_after = connect_to(*port);
  ASSERT_TRUE(send_text(body_after, "POST /body-after HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\n"));

  server.begin_stop();
  bool drained = false;
  std::thread draining([&] { drained = server.drain(); });

  const UniqueFd late = connect_to(*port);
  ASSERT_TRUE(send_text(late, get_request("/late")));
  EXPECT_EQ(receive(late, stopping_answer().size()), stopping_answer());
  ASSERT_TRUE(send_text(body_after, "body"));
  EXPECT_EQ(receive(body_after, stopping_answer().size()), stopping_answer());
  EXPECT_EQ(routes.paths_waiting(), Paths{"/under-way"});

  routes.answer_first();
  EXPECT_EQ(receive(under_way, answer_to("/under-way").size()), answer_to("/under-way"));
  draining.join();
  EXPECT_TRUE(drained);
}

// At the stop a request whose work was dropped before it began is told so
// (503); one whose work is still under way may yet change something, and is
// closed without an answer rather than told that nothing was done.
TEST(LoopbackHttpServerTest, AtTheStopADroppedReplyIs503AndOneStillAwaitedIsClosedUnanswered) {
  using Paths = std::vector<std::string>;
  AnswerWhenTold routes;
  LoopbackHttpServer server(routes, HttpServerLimits{});
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  const UniqueFd dropped = connect_to(*port);
  ASSERT_TRUE(send_text(dropped, get_request("/dropped")));
  ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == Paths{"/dropped"}; }));
  const UniqueFd held = connect_to(*port);
  ASSERT_TRUE(send_text(held, get_request("/held")));
  ASSERT_TRUE(eventually([&] { return routes.paths_waiting() == (Paths{"/dropped", "/held"}); }));

  routes.drop_first();
  EXPECT_EQ(receive(dropped, stopping_answer().size()), stopping_answer());
  server.stop();
  EXPECT_EQ(read_until_closed(held.get(), 4096), "");
}

}  // namespace
}  // namespace brindlemoor::platform
