#include "platform/desktop/detached_launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindlemoor::platform {
namespace {

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string, std::less<>> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    merged.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  for (const auto& [name, value] : overrides) merged.insert_or_assign(name, value);
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void become_program(const char* program, char* const* argv, char* const* envp, int input, int null_fd) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  dup2(input, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  dup2(null_fd, STDERR_FILENO);
  close_range(3, ~0U, 0);
  execve(program, argv, envp);
  _exit(127);
}

// The middle process: leads a new session, starts the program and reports
// its end through its own exit status, or dies of its alarm while the
// program still runs. Its end orphans the program, which init then reaps.
[[noreturn]] void run_middle(const char* program, char* const* argv, char* const* envp, int input, int null_fd,
                             unsigned grace_seconds) {
  setsid();
  // Nothing the program is given may be read against this process's folder.
  if (chdir("/") != 0) _exit(126);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGALRM, &standard, nullptr);
  sigaction(SIGCHLD, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const pid_t child = fork();
  if (child < 0) _exit(126);
  if (child == 0) become_program(program, argv, envp, input, null_fd);
  alarm(grace_seconds);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  _exit(128 + WTERMSIG(status));
}

}  // namespace

std::expected<std::optional<int>, std::error_code> launch_detached(const DetachedProgram& spec,
                                                                   std::chrono::seconds grace) {
  auto argv_texts = spec.argv;
  auto env_texts = merged_environment(spec.environment);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);
  const std::string program = spec.program.string();
  const unsigned grace_seconds = grace.count() < 1 ? 1U : static_cast<unsigned>(grace.count());

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  const int input = spec.standard_input >= 0 ? spec.standard_input : null_fd;

  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    ::close(null_fd);
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  if (middle == 0) run_middle(program.c_str(), argv.data(), envp.data(), input, null_fd, grace_seconds);
  ::close(null_fd);

  int status = 0;
  while (waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return std::optional<int>();
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  return std::unexpected(std::make_error_code(std::errc::interrupted));
}

}  // namespace brindlemoor::platform
