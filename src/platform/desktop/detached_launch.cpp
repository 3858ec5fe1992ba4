#include "platform/desktop/detached_launch.hpp"

#include "platform/process/orphan_reaper.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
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
  // The program runs in "/" (see run_middle); the shell's folder variables
  // must not name this process's folder instead.
  merged.insert_or_assign("PWD", "/");
  merged.erase("OLDPWD");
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

// The middle process and the program start as processes that share this
// one's memory until they exec or end, as posix_spawn's children do. A fork
// copied the page tables of the whole application and left each of its pages
// copy-on-write, which its other threads then paid for with a fault at their
// next write to every page. Each such process runs on a stack of its own,
// makes only async-signal-safe calls, and writes nothing that this process
// reads afterwards.
constexpr std::size_t child_stack_size = 64 * 1024;

struct LaunchPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int input;
  int null_fd;
  unsigned grace_seconds;
  std::byte* program_stack_top;
};

// Not one of the application's handlers may run in a process that shares its memory.
void reset_signal_handlers() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
}

// Starts `body` in a process that shares this one's memory; the calling
// thread waits until that process has called exec or ended.
pid_t start_sharing_memory(int (*body)(void*), LaunchPlan& plan, std::byte* stack_top) {
  return ::clone(body, stack_top, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
}

int become_program(void* raw) {
  const auto& plan = *static_cast<const LaunchPlan*>(raw);
  reset_signal_handlers();
  dup2(plan.input, STDIN_FILENO);
  dup2(plan.null_fd, STDOUT_FILENO);
  dup2(plan.null_fd, STDERR_FILENO);
  close_range(3, ~0U, 0);
  execve(plan.program, plan.argv, plan.envp);
  _exit(127);
}

// The middle process: leads a new session, starts the program and reports
// its end through its own exit status, or dies of its alarm while the
// program still runs. Its end orphans the program, which the nearest child
// subreaper (this process, in the desktop application) or init then reaps.
int run_middle(void* raw) {
  auto& plan = *static_cast<LaunchPlan*>(raw);
  reset_signal_handlers();
  setsid();
  // Nothing the program is given may be read against this process's folder.
  if (chdir("/") != 0) _exit(126);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const pid_t child = start_sharing_memory(become_program, plan, plan.program_stack_top);
  if (child < 0) _exit(126);
  alarm(plan.grace_seconds);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  _exit(128 + WTERMSIG(status));
}

// Two child stacks in one mapping, released when the launch is over.
class ChildStacks {
 public:
  ChildStacks()
      : base_(static_cast<std::byte*>(::mmap(nullptr, 2 * child_stack_size, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0))) {}
  ~ChildStacks() {
    if (valid()) ::munmap(base_, 2 * child_stack_size);
  }
  ChildStacks(const ChildStacks&) = delete;
  ChildStacks& operator=(const ChildStacks&) = delete;

  bool valid() const { return base_ != MAP_FAILED; }
  // Stacks grow down: each starts at the top of its half.
  std::byte* first_top() const { return base_ + child_stack_size; }
  std::byte* second_top() const { return base_ + 2 * child_stack_size; }

 private:
  std::byte* base_;
};

}  // namespace

std::expected<std::optional<int>, std::error_code> launch_detached(const DetachedProgram& spec,
                                                                   std::chrono::seconds grace) {
  auto argv_texts = spec.argv;
  auto env_texts = merged_environment(spec.environment);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);
  const std::string program = spec.program.string();
  const unsigned grace_seconds = grace.count() < 1 ? 1U : static_cast<unsigned>(grace.count());

  ChildStacks stacks;
  if (!stacks.valid()) return std::unexpected(std::error_code(errno, std::system_category()));
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  const int input = spec.standard_input >= 0 ? spec.standard_input : null_fd;
  LaunchPlan plan{program.c_str(), argv.data(), envp.data(), input, null_fd, grace_seconds, stacks.second_top()};

  // The middle's status is this thread's to read: no reaping of orphans may take it first.
  const ChildReapingPause pause;
  // Until the middle has reset its handlers no signal may reach it; this
  // thread waits for the middle's end meanwhile in any case.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t middle = start_sharing_memory(run_middle, plan, stacks.first_top());
  const int start_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(null_fd);
  if (middle < 0) return std::unexpected(std::error_code(start_error, std::system_category()));

  int status = 0;
  while (waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return std::optional<int>();
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  return std::unexpected(std::make_error_code(std::errc::interrupted));
}

}  // namespace brindlemoor::platform
