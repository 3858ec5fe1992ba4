// The terminal output path against a plain pseudo-terminal reader.
//
// 1. CPU of this process while 100 MB of text go through a terminal (the
//    reader thread, decoding, the kept output, prompt detection, the exit
//    watcher) against a reader that only reads the same program's output
//    from a pseudo terminal into a buffer. The program is the same on both
//    sides and its own CPU is not counted. Rounds alternate; medians.
// 2. Wake-ups per second of this process's threads with 10 idle terminals.
//
// usage: terminals_bench [megabytes] [rounds]

#include "support/uuid.hpp"
#include "terminals/terminal_registry.hpp"
#include "terminals/terminal_spawn.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One megabyte of what terminals show: log and compiler lines, colours,
// a little text that is not ASCII.
std::filesystem::path write_sample(const std::filesystem::path& folder) {
  const auto path = folder / "sample.txt";
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(7);
  const std::array<std::string, 12> words{"compiling", "src/main.cpp", "warning:", "unused", "variable", "\x1b[32mok\x1b[0m",
                                          "test",      "passed",       "for",      "value",  "index",    "caf\xC3\xA9"};
  std::size_t written = 0;
  while (written < (1U << 20)) {
    std::string line = "[" + std::to_string(written % 9973) + "]";
    for (int i = 0; i < 12; ++i) line += " " + words[random() % words.size()];
    line += "\n";
    out << line;
    written += line.size();
  }
  return path;
}

terminals::TerminalLaunchRequest shell_request(const std::string& script) {
  terminals::TerminalLaunchRequest request;
  request.terminal_id = support::new_uuid_text();
  request.workspace_id = "bench-workspace";
  request.tab_id = support::new_uuid_text();
  request.name = "Shell";
  request.kind = "custom";
  request.profile_id = "custom";
  request.program = "/bin/sh";
  request.args = {"-c", script};
  request.working_folder = "/tmp";
  request.cols = 120;
  request.rows = 40;
  return request;
}

bool session_exited(terminals::TerminalRegistry& registry, const std::string& id) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(id);
  return found == registry.sessions.end() || found->second.status == terminals::TerminalStatus::exited;
}

// CPU seconds of this process while the terminal shows the script's output.
double through_terminal(const std::string& script) {
  auto registry = std::make_shared<terminals::TerminalRegistry>();
  const double start = cpu_seconds();
  auto request = shell_request(script);
  const auto id = request.terminal_id;
  if (!terminals::spawn_terminal_session(registry, std::move(request))) {
    std::fprintf(stderr, "the terminal did not start\n");
    std::exit(1);
  }
  // Looked at now and then, as a front end would, rather than on every change.
  while (!session_exited(*registry, id)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double used = cpu_seconds() - start;
  terminals::shutdown_all_terminals(*registry);
  return used;
}

// CPU seconds of this process reading the script's output from a plain
// pseudo terminal: one blocking read after another into one buffer.
double through_plain_reader(const std::string& script) {
  const double start = cpu_seconds();
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) std::exit(1);
  const std::string program_side = ::ptsname(controller);
  winsize size{40, 120, 0, 0};
  ::ioctl(controller, TIOCSWINSZ, &size);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int terminal = ::open(program_side.c_str(), O_RDWR);
    if (terminal < 0) ::_exit(127);
    ::ioctl(terminal, TIOCSCTTY, 0);
    for (int stream = 0; stream < 3; ++stream) ::dup2(terminal, stream);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::array<char, 8192> buffer{};
  // The end: EIO once the program side is closed.
  while (::read(controller, buffer.data(), buffer.size()) > 0) {
  }
  ::waitpid(child, nullptr, 0);
  ::close(controller);
  return cpu_seconds() - start;
}

// Context switches of every thread of this process but the calling one.
long other_threads_switches() {
  long total = 0;
  const auto self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

double idle_wakeups_per_second(int terminals_open, std::chrono::seconds span) {
  auto registry = std::make_shared<terminals::TerminalRegistry>();
  for (int i = 0; i < terminals_open; ++i) {
    if (!terminals::spawn_terminal_session(registry, shell_request("printf ready; exec sleep 600"))) std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // started and settled
  const long before = other_threads_switches();
  std::this_thread::sleep_for(span);
  const long after = other_threads_switches();
  terminals::shutdown_all_terminals(*registry);
  return static_cast<double>(after - before) / static_cast<double>(span.count());
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto folder = std::filesystem::temp_directory_path() / ("bm-terminals-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto sample = write_sample(folder);
  const std::string script = "i=0; while [ $i -lt " + std::to_string(megabytes) + " ]; do cat '" + sample.string() +
                             "'; i=$((i+1)); done";

  std::vector<double> ours;
  std::vector<double> plain;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(through_terminal(script));
    plain.push_back(through_plain_reader(script));
  }
  const double a = median(ours);
  const double b = median(plain);
  std::printf("terminal output, %d MB: CPU median %.3f s\n", megabytes, a);
  std::printf("plain pty reader:       CPU median %.3f s\n", b);
  std::printf("ratio: %.2f (goal: at most 1.30)\n", a / b);

  const double wakeups = idle_wakeups_per_second(10, std::chrono::seconds(5));
  std::printf("10 idle terminals: %.1f wake-ups/s (goal: fewer than 20; a blocked plain reader: 0)\n", wakeups);
  std::filesystem::remove_all(folder);
  return 0;
}
