// The whole program idling as a user leaves it: the phone companion waiting
// for a phone, a workspace on a small Git repository with its index ready and
// a language-server session on one of its files, and 10 terminals (9 of the
// workspace, 1 global) whose shells wait for input. Once it has settled, the
// context switches of each of its threads over the measured seconds are its
// wake-ups: a thread that waits on an event that never comes makes none.
// Prints the wake-ups a second of the whole process (the median second with
// the spread of the seconds) and the thread names that woke most.
//
//   idle_bench <path of brindlemoor> [seconds measured]
//
// The language server is the fake of tests/fixtures/lsp, found on PATH as
// typescript-language-server. The companion serves only on a private
// address: where this machine has none, the benchmark moves into a network
// namespace of its own with 10.77.0.1/24 on a veth pair (as root), and where
// that fails too the companion stays off and the figures say so.

#include "../bench_figures.hpp"
#include "../running_program.hpp"
#include "platform/process/captured_process.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int workspace_terminals = 9;  // the most a workspace opens at its creation
constexpr auto settle_time = std::chrono::seconds(5);
constexpr auto start_wait = std::chrono::seconds(60);
constexpr auto quit_wait = std::chrono::seconds(20);
constexpr std::size_t top_names = 12;
constexpr double idle_wake_ups_goal = 1.0;  // a second, the whole process

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "idle_bench: {}\n", what);
  std::exit(1);
}

// ---- the machine ----

bool has_private_ipv4_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (auto* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    const unsigned first = address >> 24U;
    const unsigned second = (address >> 16U) & 0xFFU;
    found = first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
  }
  ::freeifaddrs(list);
  return found;
}

bool run(const std::string& program, std::vector<std::string> arguments, const fs::path& folder = "/") {
  brindlemoor::platform::ProcessInvocation invocation;
  invocation.program = program;
  invocation.arguments = std::move(arguments);
  invocation.working_folder = folder;
  invocation.time_limit = std::chrono::seconds(30);
  invocation.max_output_bytes = 4096;
  const auto ran = brindlemoor::platform::run_captured_process(invocation, brindlemoor::platform::CancelFlag());
  return ran.has_value();
}

// The private address the companion serves on; none when this process may not
// make a network namespace.
bool give_a_private_address() {
  if (has_private_ipv4_address()) return true;
  if (::unshare(CLONE_NEWNET) != 0) return false;
  return run("ip", {"link", "set", "lo", "up"}) &&
         run("ip", {"link", "add", "bm-idle0", "type", "veth", "peer", "name", "bm-idle1"}) &&
         run("ip", {"addr", "add", "10.77.0.1/24", "dev", "bm-idle0"}) && run("ip", {"link", "set", "bm-idle1", "up"}) &&
         run("ip", {"link", "set", "bm-idle0", "up"});
}

// A small repository of TypeScript and Rust files, committed.
fs::path make_repository(const fs::path& root) {
  const fs::path repository = root / "repository";
  fs::create_directories(repository / "src");
  for (int i = 0; i < 20; ++i) {
    std::ofstream(repository / "src" / fmt::format("part{}.ts", i))
        << fmt::format("import {{ helper }} from './helper';\n\nexport function part{0}(value: number): number {{\n"
                       "  return helper(value) + {0};\n}}\n",
                       i);
  }
  std::ofstream(repository / "src" / "helper.ts") << "export function helper(value: number): number {\n"
                                                    "  return value * 2;\n}\n";
  std::ofstream(repository / "src" / "main.rs") << "fn main() {\n    println!(\"idle\");\n}\n";
  const std::vector<std::string> identity = {"-c", "user.name=Bench", "-c", "user.email=bench@localhost"};
  auto git = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), identity.begin(), identity.end());
    if (!run("git", std::move(arguments), repository)) fail("git failed in " + repository.string());
  };
  git({"init", "--quiet", "--initial-branch=main"});
  git({"add", "."});
  git({"commit", "--quiet", "-m", "Initial commit"});
  return repository;
}

// ---- the program's threads ----

struct ThreadCount {
  std::string name;
  long switches = 0;
};

// Every thread of `pid` by id: its name and its context switches so far.
std::map<long, ThreadCount> read_threads(pid_t pid) {
  std::map<long, ThreadCount> threads;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    ThreadCount count;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, count.name);
    std::ifstream status(task.path() / "status");
    bool read_any = false;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
        count.switches += std::stol(line.substr(line.find(':') + 1));
        read_any = true;
      }
    }
    // A thread that ended between the listing and the read is left out.
    if (read_any) threads.emplace(std::stol(task.path().filename().string()), std::move(count));
  }
  return threads;
}

// The program's child processes by name, e.g. {"bash": 10, "node": 1}.
std::map<std::string, int> child_processes(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::ifstream children(task.path() / "children");
    for (long child = 0; children >> child;) {
      std::ifstream comm(fmt::format("/proc/{}/comm", child));
      std::string name;
      std::getline(comm, name);
      ++names[name];
    }
  }
  return names;
}

struct WakeUps {
  std::vector<double> per_second;          // the whole process, second by second
  std::map<std::string, long> by_name;     // over all the seconds
  std::map<std::string, int> threads_by_name;  // every thread seen
  std::size_t threads = 0;
  std::size_t started = 0;  // threads that came while measured
  std::size_t ended = 0;    // threads that went while measured
};

// Samples every second. A thread's switches count from the sample before
// (from its start when it came since), under the name it has then; a thread
// that came and went between two samples is not seen.
WakeUps count_wake_ups(pid_t pid, int seconds) {
  WakeUps counted;
  const auto first = read_threads(pid);
  auto previous = first;
  std::map<long, std::string> seen;
  for (const auto& [id, count] : first) seen.emplace(id, count.name);
  auto next = Clock::now();
  for (int second = 0; second < seconds; ++second) {
    next += std::chrono::seconds(1);
    std::this_thread::sleep_until(next);  // the sampling period is the measurement itself
    auto now = read_threads(pid);
    long total = 0;
    for (const auto& [id, count] : now) {
      const auto was = previous.find(id);
      const long switches = count.switches - (was == previous.end() ? 0 : was->second.switches);
      total += switches;
      counted.by_name[count.name] += switches;
      seen.insert_or_assign(id, count.name);
    }
    counted.per_second.push_back(static_cast<double>(total));
    previous = std::move(now);
  }
  for (const auto& [id, name] : seen) {
    ++counted.threads_by_name[name];
    if (!first.contains(id)) ++counted.started;
    if (!previous.contains(id)) ++counted.ended;
  }
  counted.threads = previous.size();
  return counted;
}

// ---- driving the program ----

using bench::Session;

struct Setting {
  std::string workspace;
  std::string companion;
  std::string index;
};

// Each session of the workspace by language and state, e.g. "typescript running".
std::string language_servers(Session& session, const std::string& workspace) {
  std::string text;
  const auto status = session.call("phase_four_lsp_status", {{"workspaceId", workspace}});
  for (const auto& server : status["sessions"]) {
    text += fmt::format("{}{} {}", text.empty() ? "" : ", ", server.value("language", "?"), server.value("state", "?"));
  }
  return text.empty() ? "no session" : text;
}

Setting switch_everything_on(Session& session, const fs::path& repository, const fs::path& root, bool companion) {
  Setting setting;
  json request = {{"path", repository.string()},
                  {"name", "Idle"},
                  {"initializeGit", false},
                  {"terminals", json::array()},
                  {"startWorkspace", true}};
  for (int i = 0; i < workspace_terminals; ++i) request["terminals"].push_back("git-bash");
  const auto created = session.call("phase_five_create_workspace", request);
  const std::string workspace = created["workspace"].value("id", "");
  if (workspace.empty()) fail("the workspace has no id: " + created.dump());
  session.call("phase_six_start_global_terminal", {{"cwd", root.string()}, {"profileId", "git-bash"}});

  session.call("phase_five_start_workspace_index", {{"workspaceId", workspace}});
  const auto deadline = Clock::now() + start_wait;
  while (setting.index != "ready" && Clock::now() < deadline) {
    setting.index = session.call("phase_five_poll_workspace_index", {{"workspaceId", workspace}, {"pageSize", 1000}})
                        .value("status", "");
    // The command is itself a poll: the pause paces it.
    if (setting.index != "ready") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (setting.index != "ready") fail("the index is not ready: " + setting.index);

  session.call("phase_four_lsp_open_document", {{"workspaceId", workspace},
                                                {"relativePath", "src/helper.ts"},
                                                {"language", "typescript"},
                                                {"text", "export function helper(value: number): number {\n"
                                                         "  return value * 2;\n}\n"},
                                                {"version", 1}});
  setting.workspace = workspace;
  if (companion) {
    const auto paired = session.call("phase_eight_companion_begin_pairing", json::object());
    setting.companion = paired.value("state", "?");
    if (!paired["error"].is_null()) setting.companion += " (" + paired["error"].dump() + ")";
  } else {
    setting.companion = "off: no private address and no network namespace of its own";
  }
  return setting;
}

// Asks the program to quit and waits for it; kills it when it does not end.
void quit(Session& session, const bench::Program& program) {
  session.send("resolve_main_window_close", {{"action", "quit"}});
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program.pid, 0));
  pollfd ready{pidfd, POLLIN, 0};
  const bool ended =
      pidfd >= 0 && ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(quit_wait).count())) == 1;
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) {
    fmt::print("  the program did not end {} s after quit: killed\n", quit_wait.count());
    ::kill(program.pid, SIGKILL);
  }
  ::waitpid(program.pid, nullptr, 0);
}

std::string joined(const std::map<std::string, int>& counts) {
  std::string text;
  for (const auto& [name, count] : counts) text += fmt::format("{}{} {}", text.empty() ? "" : ", ", name, count);
  return text;
}

void print(const WakeUps& counted, int seconds) {
  long total = 0;
  for (const auto& [name, switches] : counted.by_name) total += switches;
  bench::print_figure(fmt::format("wake-ups in each second, {} threads", counted.threads),
                      bench::Spread(counted.per_second), "/s", "(the seconds of the figure below)");
  // Held over all the seconds: a wake-up every other second leaves the median second at 0.
  bench::print_goal(fmt::format("wake-ups a second over the {} s", seconds),
                    bench::Spread({static_cast<double>(total) / seconds}), "/s", idle_wake_ups_goal);
  fmt::print("  threads started while measured: {}, ended: {}\n", counted.started, counted.ended);
  std::vector<std::pair<long, std::string>> worst;
  for (const auto& [name, switches] : counted.by_name) worst.emplace_back(switches, name);
  std::ranges::sort(worst, std::greater<>());
  fmt::print("  the thread names that woke most:\n  {:<18} {:>7} {:>12}\n", "name", "threads", "wake-ups/s");
  for (std::size_t i = 0; i < worst.size() && i < top_names && worst[i].first > 0; ++i) {
    fmt::print("  {:<18} {:>7} {:>12.1f}\n", worst[i].second, counted.threads_by_name.at(worst[i].second),
               static_cast<double>(worst[i].first) / seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc == 3 ? std::atoi(argv[2]) : 10;
  if ((argc != 2 && argc != 3) || seconds <= 0) {
    fmt::print(stderr, "usage: idle_bench <path of brindlemoor> [seconds measured]\n");
    return 2;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const fs::path root = bench::disk_folder("idle");
  const bool companion = give_a_private_address();
  const fs::path repository = make_repository(root);
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_symlink(fs::path(BM_SOURCE_DIR) / "tests/fixtures/lsp/fake_language_server.mjs",
                     bin / "typescript-language-server");

  const char* path = std::getenv("PATH");
  const bench::Program program = bench::start_program(
      binary, {"BRINDLEMOOR_DATA_DIR=" + (root / "data").string(), "BRINDLEMOOR_SHELL_PORT=0",
               "BRINDLEMOOR_CREDENTIAL_STORE=file", "HOME=" + root.string(), "SHELL=/bin/bash",
               "XDG_DATA_HOME=" + (root / "xdg-data").string(), "XDG_CONFIG_HOME=" + (root / "xdg-config").string(),
               "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  Session session(program.port, program.token);
  const Setting setting = switch_everything_on(session, repository, root, companion);
  std::this_thread::sleep_for(settle_time);  // start-up work ends before the count begins

  fmt::print("the program idling, {} s settled, {} s measured (release build; data in {})\n",
             std::chrono::seconds(settle_time).count(), seconds, root.string());
  fmt::print("  companion: {}\n  repository index: {}\n  language server: {}\n  child processes: {}\n",
             setting.companion, setting.index, language_servers(session, setting.workspace),
             joined(child_processes(program.pid)));
  print(count_wake_ups(program.pid, seconds), seconds);

  quit(session, program);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
