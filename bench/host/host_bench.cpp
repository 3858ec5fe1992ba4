// The window-shell host timed from outside, as the front end meets it: a
// keep-alive client calls commands of the real program and, in interleaved
// rounds, a trivial loopback server of this program's own that answers the
// very same bytes (the floor any HTTP host on this machine can reach). The
// snapshot with 100 and with 1,000 workspaces comes from two programs running
// side by side, their rounds interleaved. Then the start-up of the program to
// its first desktop snapshot. Data folders lie on the disk of the build.
//
//   host_bench <path of brindlemoor> [keep-alive|snapshot|start-up]
//
// A part named alone is run alone, to profile or compare it quickly.

#include "../bench_figures.hpp"
#include "../running_program.hpp"
#include "storage/engine/database.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Client;
using bench::empty_request;
using bench::Program;
using bench::read_message;
using bench::stop_program;
using bench::write_all;
using nlohmann::json;

constexpr int rounds = 10;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A listening loopback socket on a free port; sets `port`.
int listen_on_loopback(std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(listener, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// Answers every request of one accepted connection with `answer` in one
// write, until the client goes; then closes it.
void serve_connection(int fd, const std::string& answer) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string pending;
  std::string request;
  while (read_message(fd, pending, request)) {
    if (!write_all(fd, answer)) break;
  }
  ::close(fd);
}

// The reference: one thread, blocking sockets, each request answered with
// the given bytes in one write.
class TrivialServer {
 public:
  TrivialServer() : listener_(listen_on_loopback(port_)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~TrivialServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Set while no client is connected.
  void answer_with(std::string bytes) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(bytes);
  }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      serve_connection(fd, answer);
    }
  }

  std::uint16_t port_ = 0;
  int listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string answer_;
  std::thread thread_;
};

// The same reference in a process of its own, as any real server is: each
// round trip then also pays the switch between two address spaces, which
// the thread above, sharing the client's, does not. The keep-alive goal is
// measured against this one, a server like the host; the thread is shown
// beside it as the lower bound no separate server reaches.
class TrivialServerProcess {
 public:
  explicit TrivialServerProcess(const std::string& answer) {
    const int listener = listen_on_loopback(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) ::_exit(0);
        serve_connection(fd, answer);
      }
    }
    ::close(listener);
  }
  ~TrivialServerProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A data folder with `count` visible workspaces, each with one terminal tab.
fs::path make_data_folder(const fs::path& root, int count) {
  const fs::path data = root / fmt::format("data-{}", count);
  auto opened = brindlemoor::storage::open_database(data);
  if (!opened) {
    fmt::print(stderr, "could not create {}\n", data.string());
    std::exit(1);
  }
  auto db = brindlemoor::storage::lock_database(*opened->database);
  static_cast<void>(db->connection().execute_batch("BEGIN"));
  for (int i = 0; i < count; ++i) {
    const std::string id = brindlemoor::support::new_uuid_text();
    const std::string tab = brindlemoor::support::new_uuid_text();
    const fs::path folder = root / "workspaces" / id;
    fs::create_directories(folder);
    const json tabs = json::array(
        {{{"type", "terminal"},
          {"activeTerminalId", ""},
          {"id", tab},
          {"layout", "grid"},
          {"name", "Terminals"},
          {"terminals",
           json::array({{{"id", brindlemoor::support::new_uuid_text()}, {"kind", "git-bash"}, {"name", "Shell"}}})}}});
    static_cast<void>(db->connection().execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, active_tab_id, "
        "is_visible, last_opened_at) VALUES (?, ?, ?, 'main', '', ?, ?, 1, '2026-01-01T00:00:00.000Z')",
        id, folder.string(), fmt::format("workspace {}", i), tabs.dump(), tab));
  }
  static_cast<void>(db->connection().execute_batch("COMMIT"));
  return data;
}

Program start_program(const std::string& binary, const fs::path& root, const fs::path& data) {
  return bench::start_program(
      binary, {"BRINDLEMOOR_DATA_DIR=" + data.string(), "BRINDLEMOOR_SHELL_PORT=0", "HOME=" + root.string(),
               "XDG_DATA_HOME=" + (root / "xdg-data").string(), "XDG_CONFIG_HOME=" + (root / "xdg-config").string(),
               std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")});
}

// The median call of each round: the spread is then that of the rounds.
double round_median(std::vector<double> times) {
  std::ranges::sort(times);
  return times[times.size() / 2];
}

// One side of a comparison: a client and the median call time of each round.
struct Side {
  std::string label;
  std::unique_ptr<Client> client;
  std::vector<double> round_medians;
  std::size_t answer_bytes = 0;
};

Side side_of(const std::string& label, std::uint16_t port, const std::string& token, const std::string& command) {
  Side side{label, std::make_unique<Client>(port, token), {}, 0};
  auto first = side.client->call(command);
  if (!first || !first->starts_with("HTTP/1.1 200")) {
    fmt::print(stderr, "{} failed: {}\n", command, first.value_or("no answer"));
    std::exit(1);
  }
  side.answer_bytes = first->size();
  return side;
}

// Interleaved rounds of `calls` keep-alive calls on every side, after a
// warm-up. Each side's request is built before the rounds and its answer
// read into the same string, so that a round times the round trips alone,
// as a client that keeps its buffers does.
void run_rounds(std::vector<Side*> sides, const std::string& command, int calls) {
  std::vector<std::string> requests;
  for (auto* side : sides) requests.push_back(side->client->request(command));
  std::string answer;
  for (std::size_t s = 0; s < sides.size(); ++s) {
    for (int i = 0; i < calls / 10 + 1; ++i) static_cast<void>(sides[s]->client->exchange(requests[s], answer));
  }
  std::vector<double> times(static_cast<std::size_t>(calls));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t s = 0; s < sides.size(); ++s) {
      Client& client = *sides[s]->client;
      const std::string& request = requests[s];
      for (auto& time : times) {
        const auto start = Clock::now();
        if (!client.exchange(request, answer)) {
          fmt::print(stderr, "{}: the connection failed\n", sides[s]->label);
          std::exit(1);
        }
        time = micros(Clock::now() - start);
      }
      sides[s]->round_medians.push_back(round_median(times));
    }
  }
}

// From the spawn to the first answered snapshot.
double start_up_ms(const std::string& binary, const fs::path& root, const fs::path& data) {
  const auto start = Clock::now();
  Program program = start_program(binary, root, data);
  Client client(program.port, program.token);
  auto answer = client.call("phase_five_snapshot");
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!answer || !answer->starts_with("HTTP/1.1 200")) {
    fmt::print(stderr, "the first snapshot failed: {}\n", answer.value_or("no answer"));
    std::exit(1);
  }
  stop_program(program);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc == 3 ? argv[2] : "";
  if ((argc != 2 && argc != 3) || (argc == 3 && only != "keep-alive" && only != "snapshot" && only != "start-up")) {
    fmt::print(stderr, "usage: host_bench <path of brindlemoor> [keep-alive|snapshot|start-up]\n");
    return 2;
  }
  const auto runs = [&](std::string_view part) { return only.empty() || only == part; };
  const std::string binary = fs::absolute(argv[1]).string();
  const fs::path root = bench::disk_folder("host");
  TrivialServer reference;

  fmt::print(
      "window-shell host: keep-alive calls, {} interleaved rounds, medians of the rounds' medians (release "
      "build; data in {})\n",
      rounds, root.string());
  if (runs("keep-alive")) {
    const std::string command = "phase_three_application_paths";
    const Program program = start_program(binary, root, make_data_folder(root, 0));
    Side ours = side_of("brindlemoor", program.port, program.token, command);
    auto first = ours.client->call(command);
    reference.answer_with(first.value_or(""));
    Side theirs = side_of("trivial server", reference.port(), program.token, command);
    const TrivialServerProcess apart(first.value_or(""));
    Side theirs_apart = side_of("trivial server process", apart.port(), program.token, command);
    run_rounds({&ours, &theirs, &theirs_apart}, command, 200);
    const bench::Spread in_process(theirs.round_medians);
    const bench::Spread ours_spread(ours.round_medians);
    const bench::Spread floor(theirs_apart.round_medians);
    fmt::print("{} ({} bytes)\n", command, ours.answer_bytes);
    bench::print_figure("trivial server, same bytes", floor, "us", "(the floor)");
    bench::print_ratio("brindlemoor", ours_spread, floor, "us", 1.5);
    bench::print_figure("trivial server as a thread of this client", in_process, "us",
                        fmt::format("brindlemoor is {:.2f}x this one", ours_spread.median / in_process.median));
    stop_program(program);
  }
  if (runs("snapshot")) {
    const std::string command = "phase_five_snapshot";
    const Program hundred = start_program(binary, root, make_data_folder(root, 100));
    const Program thousand = start_program(binary, root, make_data_folder(root, 1000));
    Side ours_100 = side_of("100", hundred.port, hundred.token, command);
    Side ours_1000 = side_of("1000", thousand.port, thousand.token, command);
    reference.answer_with(ours_100.client->call(command).value_or(""));
    Side theirs = side_of("trivial server", reference.port(), hundred.token, command);
    run_rounds({&ours_100, &ours_1000, &theirs}, command, 50);
    const bench::Spread s100(ours_100.round_medians);
    const bench::Spread s1000(ours_1000.round_medians);
    fmt::print("{} through the host ({} and {} bytes)\n", command, ours_100.answer_bytes, ours_1000.answer_bytes);
    bench::print_figure("trivial server, the 100 answer's bytes", bench::Spread(theirs.round_medians), "us",
                        "(the floor)");
    bench::print_goal("brindlemoor, 100 workspaces", s100, "us", 500);
    bench::print_ratio("brindlemoor, 1,000 workspaces (100 shown)", s1000, s100, "us", 1.5);
    stop_program(hundred);
    stop_program(thousand);
  }

  std::vector<double> full;
  std::vector<double> empty;
  const fs::path full_data = root / "data-1000";
  if (runs("start-up") && !fs::exists(full_data)) make_data_folder(root, 1000);
  for (int round = 0; round < 5 && runs("start-up"); ++round) {
    full.push_back(start_up_ms(binary, root, full_data));
    const fs::path fresh = root / fmt::format("empty-{}", round);
    empty.push_back(start_up_ms(binary, root, fresh));
  }
  if (runs("start-up")) {
    fmt::print("start-up to the first snapshot\n");
    bench::print_figure("empty data folder", bench::Spread(empty), "ms", "(no goal set)");
    bench::print_goal("1,000 workspaces", bench::Spread(full), "ms", 30);
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
