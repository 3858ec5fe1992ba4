#pragma once
// The real program started as a child with an environment of the caller's,
// read from its start line (the address and token of its window shell), and a
// keep-alive client that calls its commands as the front end does.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace bench {

inline int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Reads one HTTP message framed by Content-Length from `fd` into `out`
// (the whole of it: head and body); `pending` keeps bytes read past it.
// Both keep their storage from call to call, so that a loop of calls
// allocates nothing once warm.
inline bool read_message(int fd, std::string& pending, std::string& out) {
  char buffer[65536];
  for (;;) {
    const std::size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      const std::string_view head(pending.data(), end);
      std::size_t at = head.find("Content-Length: ");
      if (at == std::string_view::npos) at = head.find("content-length: ");
      if (at != std::string_view::npos) std::from_chars(head.data() + at + 16, head.data() + head.size(), length);
      if (pending.size() >= end + 4 + length) {
        out.assign(pending, 0, end + 4 + length);
        pending.erase(0, end + 4 + length);
        return true;
      }
      // Room for the whole message at once: a client's first answer would
      // otherwise pay for growing its buffer, which no later one does.
      pending.reserve(end + 4 + length);
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The arguments of a command whose `request` record is empty; a bare `{}` is refused.
inline constexpr std::string_view empty_request = R"({"request":{}})";

// A keep-alive client that sends one request at a time and waits for its answer.
class Client {
 public:
  Client(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)), fd_(connect_to(port)) {}
  // Reads through `pending`, which the caller keeps for the next client:
  // a new connection's first answer then finds a buffer as large as a later
  // one does, and the benchmark times the program rather than its own
  // memory being faulted in.
  Client(std::uint16_t port, std::string token, std::string& pending) : Client(port, std::move(token)) {
    pending_ = &pending;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }

  // The bytes of one call, built once so that a timed loop sends them as they are.
  std::string request(std::string_view command, std::string_view body = empty_request) const {
    return fmt::format(
        "POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\n\r\n{}",
        command, port_, token_, body.size(), body);
  }

  // Sends a request built by `request` and reads its answer, head and body,
  // into `answer`; false when the connection failed.
  bool exchange(std::string_view request, std::string& answer) {
    return write_all(fd_, request) && read_message(fd_, *pending_, answer);
  }

  // The whole answer, head and body; none when the connection failed.
  std::optional<std::string> call(std::string_view command, std::string_view body = empty_request) {
    std::string answer;
    if (!exchange(request(command, body), answer)) return std::nullopt;
    return answer;
  }

 private:
  std::uint16_t port_;
  std::string token_;
  int fd_;
  std::string own_pending_;
  std::string* pending_ = &own_pending_;
};

// Commands called as the front end calls them, with a request record each;
// a command that fails or goes unanswered ends the benchmark with its answer.
class Session {
 public:
  explicit Session(std::uint16_t port, std::string token) : client_(port, std::move(token)) {
    if (!client_.connected()) fail("cannot connect to the window shell");
  }

  // The answer's value.
  nlohmann::json call(const std::string& command, const nlohmann::json& request) {
    const auto answer = client_.call(command, nlohmann::json{{"request", request}}.dump());
    if (!answer) fail(command + ": no answer");
    if (!answer->starts_with("HTTP/1.1 200")) fail(fmt::format("{}: {}", command, *answer));
    return nlohmann::json::parse(answer->substr(answer->find("\r\n\r\n") + 4), nullptr, false);
  }
  // A call whose answer does not matter (the program may end before it answers).
  void send(const std::string& command, const nlohmann::json& request) {
    static_cast<void>(client_.call(command, nlohmann::json{{"request", request}}.dump()));
  }

  [[noreturn]] static void fail(const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    std::exit(1);
  }

 private:
  Client client_;
};

struct Program {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string token;
};

// The programs started and not stopped yet: a benchmark that ends early (a
// command failed) takes them with it instead of leaving them running.
inline std::vector<pid_t>& running_programs() {
  static std::vector<pid_t> pids;
  return pids;
}

// A program already waited for elsewhere is left alone: its id may be another's by now.
inline void kill_running_programs() {
  for (const pid_t pid : running_programs()) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  running_programs().clear();
}

// Starts `binary` with exactly `environment` ("NAME=value" each) and waits
// for its start line; exits this program when there is none.
inline Program start_program(const std::string& binary, std::vector<std::string> environment) {
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = binary;
  std::vector<char*> argv = {program.data(), nullptr};

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  Program started;
  if (posix_spawn(&started.pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) std::exit(1);
  // The list is made before the exit handler is set, so that it outlives the handler.
  auto& running = running_programs();
  static const bool killed_at_exit = std::atexit(kill_running_programs) == 0;
  static_cast<void>(killed_at_exit);
  running.push_back(started.pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const std::string marker = "http://127.0.0.1:";
  const auto at = line.find(marker);
  const auto token_at = line.find("?token=");
  if (at == std::string::npos || token_at == std::string::npos) {
    fmt::print(stderr, "the program did not start: {}\n", line);
    std::exit(1);
  }
  started.port = static_cast<std::uint16_t>(std::stoi(line.substr(at + marker.size())));
  started.token = line.substr(token_at + 7);
  return started;
}

inline void stop_program(const Program& program) {
  ::kill(program.pid, SIGTERM);
  ::waitpid(program.pid, nullptr, 0);
  std::erase(running_programs(), program.pid);
}

}  // namespace bench
