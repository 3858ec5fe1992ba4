// The terminal output path against a plain pseudo-terminal reader.
//
// 1. CPU of this process while 100 MB of text go through a terminal,
//    against a reader that only reads the same program's output from a
//    pseudo terminal into a buffer. Two ways through the terminal: the
//    registry alone (the reader thread, decoding, the kept output, prompt
//    detection, the exit watcher), and that plus a front end's reader that
//    calls `phase_six_get_terminal_output` over and over with the offset of
//    its last answer, through the command dispatcher, as the window shell
//    does. The program is the same on all sides and its own CPU is not
//    counted. Rounds alternate; medians with their spread.
// 2. Wake-ups per second of this process's threads with 10 idle terminals.
//
// usage: terminals_bench [megabytes] [rounds]

#include "../bench_figures.hpp"
#include "core/application_state.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/invocation.hpp"
#include "support/runtime.hpp"
#include "support/uuid.hpp"
#include "terminals/commands.hpp"
#include "terminals/terminal_registry.hpp"
#include "terminals/terminal_spawn.hpp"

#include <future>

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

// One megabyte of what terminals show: log and compiler lines, colours,
// a little text that is not ASCII.
std::filesystem::path write_sample(const std::filesystem::path& folder) {
  const auto path = folder / "sample.txt";
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(7);
  const std::array<std::string, 12> words{
      "compiling", "src/main.cpp", "warning:", "unused", "variable", "\x1b[32mok\x1b[0m",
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

// The front end's side of the output command: one reader that asks for what
// follows the offset of its last answer, waiting up to a second for it.
class CommandReader {
 public:
  CommandReader(std::shared_ptr<terminals::TerminalRegistry> registry) {
    state_->terminals = std::move(registry);
    app_.managed().manage(state_);
    terminals::register_terminals_commands(table_);
  }
  ~CommandReader() { runtime_.stop(); }

  // Reads until the terminal has exited; the answers it took.
  std::size_t read_until_exited(const std::string& id) {
    std::optional<std::uint64_t> offset;
    std::size_t answers = 0;
    while (true) {
      nlohmann::json request{{"terminalId", id}, {"waitMs", 1000}};
      if (offset) request["offset"] = *offset;
      const std::string answer = call({{"request", std::move(request)}});
      // What a front end takes from the answer: its offset and status. The
      // front end parses the answer in its own process; here only the two
      // members that follow the output are looked up, from the end (the
      // output's own quotes are escaped, so they cannot match).
      const auto at = answer.rfind("\"offset\":");
      const auto status = answer.rfind("\"status\":");
      if (at == std::string::npos || status == std::string::npos) std::exit(1);
      offset = std::stoull(answer.substr(at + 9, 24));
      ++answers;
      if (answer.compare(status + 9, 8, "\"exited\"") == 0) return answers;
    }
  }

 private:
  std::string call(nlohmann::json arguments) {
    std::promise<ipc::Answer> answered;
    auto future = answered.get_future();
    ipc::Invocation invocation;
    invocation.command = "phase_six_get_terminal_output";
    invocation.arguments = std::move(arguments);
    invocation.app = &app_;
    invocation.respond = ipc::Responder([&answered](ipc::Answer answer) { answered.set_value(std::move(answer)); });
    if (!ipc::dispatch_command(table_, std::move(invocation))) std::exit(1);
    ipc::Answer answer = future.get();
    if (!answer.ok) {
      std::fprintf(stderr, "the output command failed: %s\n", answer.json.c_str());
      std::exit(1);
    }
    return std::move(answer.json);
  }

  support::Runtime runtime_{2};
  ipc::AppHandle app_{runtime_};
  ipc::CommandTable table_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
};

// CPU seconds of this process while a front end reads the terminal's output
// through the command; `answers` counts the answers it took.
double through_command(const std::string& script, std::size_t& answers) {
  auto registry = std::make_shared<terminals::TerminalRegistry>();
  CommandReader reader(registry);
  const double start = cpu_seconds();
  auto request = shell_request(script);
  const auto id = request.terminal_id;
  if (!terminals::spawn_terminal_session(registry, std::move(request))) {
    std::fprintf(stderr, "the terminal did not start\n");
    std::exit(1);
  }
  answers = reader.read_until_exited(id);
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
  const std::string script =
      "i=0; while [ $i -lt " + std::to_string(megabytes) + " ]; do cat '" + sample.string() + "'; i=$((i+1)); done";

  std::vector<double> registry;
  std::vector<double> command;
  std::vector<double> plain;
  std::vector<double> answers;
  for (int round = 0; round < rounds; ++round) {
    registry.push_back(through_terminal(script));
    std::size_t answered = 0;
    command.push_back(through_command(script, answered));
    answers.push_back(static_cast<double>(answered));
    plain.push_back(through_plain_reader(script));
  }
  using bench::Spread;
  const Spread plain_cpu(plain);
  std::printf("terminal output, %d MB, CPU seconds of this process (%d rounds)\n", megabytes, rounds);
  bench::print_figure("plain pty reader", plain_cpu, "s", "(the floor)");
  bench::print_ratio("through the registry", Spread(registry), plain_cpu, "s", 1.2);
  bench::print_ratio("through phase_six_get_terminal_output", Spread(command), plain_cpu, "s", 1.5);
  // Each answer is one round trip a front end pays for on top of what is measured here.
  const Spread answer_count(answers);
  std::printf("  answers of the command: median %.0f (spread %.0f..%.0f), %.1f KB of output each\n",
              answer_count.median, answer_count.low, answer_count.high, megabytes * 1024.0 / answer_count.median);

  const double wakeups = idle_wakeups_per_second(10, std::chrono::seconds(5));
  std::printf(
      "10 idle terminals: %.1f wake-ups/s of this process's other threads (goal: 0; a blocked plain reader: "
      "0)\n",
      wakeups);
  std::filesystem::remove_all(folder);
  return 0;
}
