#include "platform/pty/pseudo_console.hpp"

#include "platform/errno_code.hpp"
#include "platform/pty/windows_command_line.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

namespace brindlemoor::platform {

struct PseudoConsoleState {
  std::mutex mutex;
  UniqueFd terminal;      // this process's side (the master)
  UniqueFd program_side;  // the side the program gets; closed once it has started
  // Readable from the moment the terminal is closed; readers watch it.
  std::shared_ptr<const UniqueFd> closed;
  ConsoleSize size;
  bool writer_taken = false;

  ~PseudoConsoleState() {
    if (!closed) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(closed->get(), &one, sizeof one);
  }
};

namespace {

std::string system_text(int error) { return errno_code(error).message(); }

winsize to_winsize(const ConsoleSize& size) {
  return winsize{size.rows, size.cols, size.pixel_width, size.pixel_height};
}

// A read that reports the closed program side (EIO) as the end of the output,
// and nothing waiting yet (the terminal is non-blocking) as no value.
std::expected<std::optional<std::size_t>, std::error_code> read_terminal(int fd, std::span<char> buffer) {
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EIO) return std::size_t{0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return std::unexpected(errno_code(errno));
  }
}

// Sleeps until the terminal can take more input.
std::expected<void, std::error_code> wait_writable(int fd) {
  while (true) {
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, -1) >= 0) return {};
    if (errno != EINTR) return std::unexpected(errno_code(errno));
  }
}

}  // namespace

ConsoleReader::ConsoleReader(UniqueFd terminal, std::shared_ptr<const UniqueFd> closed)
    : terminal_(std::move(terminal)), closed_(std::move(closed)) {}

std::expected<std::size_t, std::error_code> ConsoleReader::read(std::span<char> buffer,
                                                                const std::function<void()>& before_waiting) {
  // While output keeps coming, the read alone serves it; poll only sleeps when nothing is waiting.
  while (true) {
    if (!drained_) {
      const auto got = read_terminal(terminal_.get(), buffer);
      if (!got) return std::unexpected(got.error());
      if (*got) return **got == 0 ? 0 : **got + take_waiting(buffer.subspan(**got));
    }
    drained_ = false;
    if (before_waiting) before_waiting();
    pollfd watched[2] = {{terminal_.get(), POLLIN, 0}, {closed_->get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code(errno));
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) continue;
    if ((watched[1].revents & POLLIN) != 0) {
      // Closed: what the program wrote before is still delivered; then the end.
      const auto last = read_terminal(terminal_.get(), buffer);
      if (!last) return std::unexpected(last.error());
      return last->value_or(0);
    }
  }
}

std::size_t ConsoleReader::take_waiting(std::span<char> rest) {
  // The terminal hands over at most one of its internal buffers per read.
  std::size_t taken = 0;
  while (taken < rest.size()) {
    const auto got = read_terminal(terminal_.get(), rest.subspan(taken));
    // The end or a failure is met again by the next read, after what was taken.
    if (!got || (*got && **got == 0)) break;
    if (!*got) {
      drained_ = true;
      break;
    }
    taken += **got;
  }
  return taken;
}

std::expected<void, std::error_code> ConsoleWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(terminal_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno_code(errno));
      if (auto waited = wait_writable(terminal_.get()); !waited) return waited;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::error_code> ConsoleChildKiller::kill() const { return job_->terminate(); }

void ConsoleChild::kill() const { [[maybe_unused]] const auto ended = job_->terminate(); }

std::expected<std::optional<std::int32_t>, std::error_code> ConsoleChild::try_wait(
    std::chrono::milliseconds timeout) const {
  return job_->wait_for_exit(timeout);
}

std::expected<std::int32_t, std::error_code> ConsoleChild::wait() const {
  // The process descriptor wakes the wait when the program ends; the longest
  // time-out poll takes only bounds each round.
  constexpr std::chrono::milliseconds longest(std::numeric_limits<int>::max());
  while (true) {
    auto exited = job_->wait_for_exit(longest);
    if (!exited) return std::unexpected(exited.error());
    if (*exited) return **exited;
  }
}

std::optional<std::uint32_t> ConsoleChild::process_id() const {
  const pid_t pid = job_->process_id();
  if (pid <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

std::expected<void, std::string> ConsoleController::resize(ConsoleSize size) {
  std::lock_guard lock(state_->mutex);
  const winsize wanted = to_winsize(size);
  if (::ioctl(state_->terminal.get(), TIOCSWINSZ, &wanted) != 0) {
    return std::unexpected(
        fmt::format("failed to resize console to {}x{}: {}", size.cols, size.rows, system_text(errno)));
  }
  state_->size = size;
  return {};
}

ConsoleSize ConsoleController::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->size;
}

std::expected<ConsoleReader, std::string> ConsoleController::clone_reader() const {
  std::lock_guard lock(state_->mutex);
  UniqueFd copy(::fcntl(state_->terminal.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy.valid()) return std::unexpected(system_text(errno));
  return ConsoleReader(std::move(copy), state_->closed);
}

std::expected<ConsoleWriter, std::string> ConsoleController::take_writer() {
  std::lock_guard lock(state_->mutex);
  if (state_->writer_taken) return std::unexpected("writer already taken");
  UniqueFd copy(::fcntl(state_->terminal.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy.valid()) return std::unexpected(system_text(errno));
  state_->writer_taken = true;
  return ConsoleWriter(std::move(copy));
}

std::expected<ConsoleChild, std::string> ConsoleChildSide::spawn(const ConsoleCommand& command) {
  std::lock_guard lock(state_->mutex);
  if (auto refused = refuse_nul_argument(command.arguments())) return std::unexpected(std::move(*refused));

  const auto program = resolve_program_path(command);
  const auto folder = choose_working_folder(command);
  std::error_code ignored;
  const auto start_folder = folder ? *folder : std::filesystem::current_path(ignored);
  const auto failure = [&](std::string_view reason) {
    std::string shown;
    for (const auto& argument : command.arguments()) {
      if (!shown.empty()) shown.push_back(' ');
      shown += argument;
    }
    return std::unexpected(fmt::format("starting `{}` in cwd `{}` failed: {}", shown,
                                       folder ? folder->string() : std::string("<inherited>"), reason));
  };
  if (!state_->program_side.valid()) return failure("the terminal already has its program");
  if (!program.is_absolute()) return failure("program not found");

  ChildProcessSpec spec;
  spec.program = program;
  spec.argv = command.arguments().empty() ? std::vector<std::string>{program.string()} : command.arguments();
  spec.working_folder = start_folder;
  for (const auto& [name, value] : command.environment()) spec.environment.emplace_back(name, value);
  spec.environment_is_complete = true;
  spec.controlling_terminal = true;
  spec.standard_input = spec.standard_output = spec.standard_error = state_->program_side.get();

  auto job = start_process_in_job(spec);
  if (!job) return failure(job.error().message());
  // From now on only the program holds its side: its end is the output's end.
  state_->program_side.reset();
  return ConsoleChild(std::make_shared<JobObject>(std::move(*job)));
}

std::expected<OpenedConsole, std::string> open_pseudo_console(ConsoleSize size) {
  const auto failed = [](std::string_view step) {
    return std::unexpected(fmt::format("failed to open a pseudo terminal: {}: {}", step, system_text(errno)));
  };
  UniqueFd terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.valid()) return failed("posix_openpt");
  // Non-blocking, for this side and every copy of it: a reader then polls only when nothing is
  // waiting instead of before every read, and the writer waits for room itself.
  const int flags = ::fcntl(terminal.get(), F_GETFL);
  if (flags < 0 || ::fcntl(terminal.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failed("O_NONBLOCK");
  if (::grantpt(terminal.get()) != 0 || ::unlockpt(terminal.get()) != 0) return failed("unlockpt");
  char name[128];
  if (const int error = ::ptsname_r(terminal.get(), name, sizeof name); error != 0) {
    errno = error;
    return failed("ptsname");
  }
  UniqueFd program_side(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!program_side.valid()) return failed("open");

  // Line editing in programs that rely on the kernel's erases whole UTF-8 characters.
  termios modes{};
  if (::tcgetattr(program_side.get(), &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(program_side.get(), TCSANOW, &modes);
  }
  const winsize wanted = to_winsize(size);
  if (::ioctl(terminal.get(), TIOCSWINSZ, &wanted) != 0) return failed("TIOCSWINSZ");

  auto closed = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC));
  if (!closed->valid()) return failed("eventfd");

  auto state = std::make_shared<PseudoConsoleState>();
  state->terminal = std::move(terminal);
  state->program_side = std::move(program_side);
  state->closed = std::move(closed);
  state->size = size;
  return OpenedConsole{ConsoleController(state), ConsoleChildSide(state)};
}

}  // namespace brindlemoor::platform
