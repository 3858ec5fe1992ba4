// The terminal output path against a plain pseudo-terminal reader.
//
// 1. 100 MB of text shown by a terminal, the same program on every side:
//    - the registry alone, in this process (the reader thread, decoding, the
//      kept output, prompt detection, the exit watcher): the CPU of this
//      process;
//    - the way a user's terminal goes: the real program runs it as its global
//      PowerShell terminal (a fake `pwsh` on PATH that prints the text) and a
//      front end's reader calls `phase_six_get_terminal_output` over HTTP with
//      the offset of its last answer, as the window shell's front end does.
//      Every byte the terminal showed must arrive: the bytes received are
//      counted against those written, and an answer marked `reset` (output
//      skipped) is a failure. Timed to the last byte; the CPU is the
//      program's, all its threads;
//    - the floor: this process reading the same program from a plain pseudo
//      terminal, one blocking read after another into one buffer.
//    The printing program's own CPU is not counted. The program waits for a
//    line of input before it prints, so that each reader follows it from its
//    first byte. Rounds alternate; medians with their spread.
// 2. The time a phone's look holds a terminal's screen: the copy of the
//    largest screen a phone reads, 240 × 100 with its 320 lines of
//    scrollback full, made under the screen's lock (the rendering is not).
// 3. Wake-ups per second of this process's threads with 10 idle terminals.
//
// usage: terminals_bench <path of brindlemoor> [megabytes] [rounds]

#include "../bench_figures.hpp"
#include "../running_program.hpp"
#include "support/random/uuid.hpp"
#include "terminals/output/screen_model.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_spawn.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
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

namespace fs = std::filesystem;
using namespace brindlemoor;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// What the printing program says once it waits for its line of input.
constexpr std::string_view ready_line = "ready\r\n";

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
  const auto session = registry.find(id);
  return !session || session->snapshot(0).status == terminals::TerminalStatus::exited;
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

// The printing program: quiet until its line of input, then `megabytes`
// times the sample; the terminal shows each line feed as CR LF.
struct Printer {
  fs::path script;
  std::uint64_t bytes_shown = 0;  // the ready line included
};

Printer write_printer(const fs::path& file, const fs::path& sample, int megabytes) {
  std::ifstream in(sample, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto line_feeds = static_cast<std::uint64_t>(std::ranges::count(text, '\n'));
  std::ofstream(file) << "#!/bin/sh\n"
                         "stty -echo\n"
                         "printf 'ready\\n'\n"
                         "read go\n"
                         "i=0; while [ $i -lt "
                      << megabytes << " ]; do cat '" << sample.string() << "'; i=$((i+1)); done\n";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return {file, ready_line.size() + static_cast<std::uint64_t>(megabytes) * (text.size() + line_feeds)};
}

// What a reader of the printing program measured, from its line of input to
// its last byte.
struct Read {
  double seconds = 0;
  double cpu = 0;              // the reading side's
  std::uint64_t received = 0;  // bytes, the ready line included
  std::size_t answers = 0;     // of the output command
  std::size_t resets = 0;      // answers that skipped output
};

// CPU seconds of every thread of `pid` so far.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the name, which may hold spaces, start after its ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The real program with its window shell, whose global terminal runs the
// printing program as `pwsh`, read as a front end reads it.
class ProgramTerminal {
 public:
  ProgramTerminal(const std::string& binary, const fs::path& root, const Printer& printer)
      : root_(root), program_(start(binary, root, printer)) {}
  ~ProgramTerminal() { bench::stop_program(program_); }
  ProgramTerminal(const ProgramTerminal&) = delete;
  ProgramTerminal& operator=(const ProgramTerminal&) = delete;

  // A connection of its own: the host closes one left idle between rounds.
  Read read_once() {
    bench::Session session(program_.port, program_.token);
    session.call("phase_six_start_global_terminal", {{"cwd", root_.string()}, {"profileId", "powershell"}});
    const std::string id = global_terminal_id(session);
    Read read;
    // None at first, as a front end asks: the whole kept output, rightly
    // marked reset, with nothing before it to skip.
    std::optional<std::uint64_t> offset;
    std::string start;  // the output until the ready line
    double cpu_before = 0;
    double reader_before = 0;
    Clock::time_point began;
    for (;;) {
      json request{{"terminalId", id}, {"waitMs", 1000}};
      if (offset) request["offset"] = *offset;
      const json answer = session.call("phase_six_get_terminal_output", request);
      const auto& data = answer["data"].get_ref<const std::string&>();
      const std::uint64_t end = answer.value("offset", std::uint64_t{0});
      ++read.answers;
      if (!offset) {
        read.received += data.size();
      } else if (answer.value("reset", false)) {
        // The whole kept output: what lies before it was skipped.
        ++read.resets;
        read.received += end - std::max(*offset, end - data.size());
      } else {
        read.received += data.size();
      }
      offset = end;
      if (start.size() < ready_line.size() || !start.ends_with(ready_line)) {
        start += data;
        if (start.ends_with(ready_line)) {
          cpu_before = process_cpu_seconds(program_.pid);
          reader_before = cpu_seconds();
          began = Clock::now();
          session.call("phase_six_write_terminal", {{"terminalId", id}, {"data", "\r"}});
        }
      }
      if (answer.value("status", "") == "exited") break;
    }
    read.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    read.cpu = process_cpu_seconds(program_.pid) - cpu_before;
    reader_cpu_.push_back(cpu_seconds() - reader_before);
    return read;
  }

  // This process's CPU in each read: the front end's side of the command.
  const std::vector<double>& reader_cpu() const { return reader_cpu_; }

 private:
  static bench::Program start(const std::string& binary, const fs::path& root, const Printer& printer) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::create_symlink(printer.script, bin / "pwsh");
    const char* path = std::getenv("PATH");
    return bench::start_program(
        binary, {"BRINDLEMOOR_DATA_DIR=" + (root / "data").string(), "BRINDLEMOOR_SHELL_PORT=0",
                 "BRINDLEMOOR_CREDENTIAL_STORE=file", "HOME=" + root.string(),
                 "XDG_DATA_HOME=" + (root / "xdg-data").string(), "XDG_CONFIG_HOME=" + (root / "xdg-config").string(),
                 "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  }

  static std::string global_terminal_id(bench::Session& session) {
    const json snapshot = session.call("phase_five_snapshot", json::object());
    for (const auto& terminal : snapshot["terminals"]) {
      if (terminal.value("workspaceId", "") == "global-terminal" && terminal.value("status", "") != "exited") {
        return terminal.value("id", "");
      }
    }
    bench::Session::fail("the global terminal is not in the snapshot: " + snapshot["terminals"].dump());
  }

  fs::path root_;
  bench::Program program_;
  std::vector<double> reader_cpu_;
};

// This process reading the printing program from a plain pseudo terminal:
// one blocking read after another into one buffer.
Read through_plain_reader(const Printer& printer) {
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
    ::execl("/bin/sh", "sh", printer.script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Read read;
  std::array<char, 8192> buffer{};
  std::string start;
  while (!start.ends_with(ready_line)) {
    const ssize_t n = ::read(controller, buffer.data(), buffer.size());
    if (n <= 0) std::exit(1);
    start.append(buffer.data(), static_cast<std::size_t>(n));
  }
  read.received = start.size();
  const double cpu_before = cpu_seconds();
  const auto began = Clock::now();
  if (::write(controller, "\r", 1) != 1) std::exit(1);
  // The end: EIO once the program side is closed.
  for (ssize_t n = 0; (n = ::read(controller, buffer.data(), buffer.size())) > 0;) {
    read.received += static_cast<std::uint64_t>(n);
  }
  read.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  read.cpu = cpu_seconds() - cpu_before;
  ::waitpid(child, nullptr, 0);
  ::close(controller);
  return read;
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

bench::Spread phone_copy_microseconds(int copies) {
  terminals::ScreenModel model(240, 100);
  const std::string line(239, 'x');
  for (int i = 0; i < 1000; ++i) model.take(line + "\r\n");
  (void)model.phone_screen();  // drawn before the copies are timed
  std::vector<double> taken;
  for (int copy = 0; copy < copies; ++copy) {
    const auto began = Clock::now();
    const auto screen = model.phone_screen();
    taken.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    if (screen.lines_with_scrollback().size() != 420) {
      std::fprintf(stderr, "the phone's screen lacks its scrollback\n");
      std::exit(1);
    }
  }
  return bench::Spread(std::move(taken));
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

double share(std::uint64_t part, std::uint64_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: terminals_bench <path of brindlemoor> [megabytes] [rounds]\n");
    return 2;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const int megabytes = argc > 2 ? std::atoi(argv[2]) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const auto folder = bench::disk_folder("terminals");
  const auto sample = write_sample(folder);
  const std::string script =
      "i=0; while [ $i -lt " + std::to_string(megabytes) + " ]; do cat '" + sample.string() + "'; i=$((i+1)); done";
  const Printer printer = write_printer(folder / "print-sample", sample, megabytes);

  std::vector<double> registry;
  std::vector<Read> host;
  std::vector<Read> plain;
  {
    ProgramTerminal program(binary, folder, printer);
    for (int round = 0; round < rounds; ++round) {
      registry.push_back(through_terminal(script));
      host.push_back(program.read_once());
      plain.push_back(through_plain_reader(printer));
    }
    const auto figures = [](const std::vector<Read>& reads, auto take) {
      std::vector<double> values;
      for (const auto& read : reads) values.push_back(take(read));
      return bench::Spread(std::move(values));
    };
    const auto seconds = [](const Read& read) { return read.seconds; };
    const auto cpu = [](const Read& read) { return read.cpu; };
    const auto arrived = [&](const Read& read) { return share(read.received, printer.bytes_shown); };
    const auto answers = figures(host, [](const Read& read) { return static_cast<double>(read.answers); });

    using bench::Spread;
    const Spread plain_cpu = figures(plain, cpu);
    const Spread plain_seconds = figures(plain, seconds);
    std::printf("terminal output, %d MB written, %llu bytes shown (line feeds as CR LF), %d rounds\n", megabytes,
                static_cast<unsigned long long>(printer.bytes_shown), rounds);
    bench::print_figure("plain pty reader: to the last byte", plain_seconds, "s", "(the floor)");
    bench::print_figure("plain pty reader: CPU", plain_cpu, "s", "(the floor)");
    bench::print_goal("plain pty reader: bytes received of shown", figures(plain, arrived), "%", 100.0, true);
    bench::print_ratio("registry in this process: CPU", Spread(registry), plain_cpu, "s", 1.2);
    bench::print_ratio("host: to the last byte", figures(host, seconds), plain_seconds, "s", 1.5);
    bench::print_ratio("host: CPU of the program", figures(host, cpu), plain_cpu, "s", 1.5);
    bench::print_goal("host: bytes received of shown", figures(host, arrived), "%", 100.0, true);
    bench::print_goal("host: answers marked reset (output skipped)",
                      figures(host, [](const Read& read) { return static_cast<double>(read.resets); }), "", 0.0);
    // Each answer is one round trip a front end pays for on top of what is measured here.
    std::printf(
        "  answers of the command: median %.0f (spread %.0f..%.0f), %.1f KB of output each; the reader's own "
        "CPU %.3f s\n",
        answers.median, answers.low, answers.high, megabytes * 1024.0 / answers.median,
        Spread(program.reader_cpu()).median);
  }

  bench::print_goal("a phone's look: the screen's lock held", phone_copy_microseconds(200), "us", 1000.0);

  // A blocked plain reader makes none.
  const double wakeups = idle_wakeups_per_second(10, std::chrono::seconds(5));
  bench::print_goal("10 idle terminals: wake-ups of other threads", bench::Spread(std::vector<double>{wakeups}), "/s",
                    0.0);
  std::filesystem::remove_all(folder);
  return 0;
}
