#include "app/startup/quit_signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace brindlemoor::app {
namespace {

constexpr std::array quit_signals = {SIGTERM, SIGINT, SIGHUP};

// What the handler may touch: a lock-free flag and a descriptor.
std::atomic<bool> signalled{false};
int wake_fd = -1;

static_assert(std::atomic<bool>::is_always_lock_free);

void wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto ignored = ::write(wake_fd, &one, sizeof one);
}

extern "C" void on_quit_signal(int signal) {
  if (signalled.exchange(true)) ::_exit(128 + signal);
  const int saved = errno;
  wake();
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) {
  if (wake_fd < 0) wake_fd = ::eventfd(0, EFD_CLOEXEC);
  thread_ = support::OwnedThread("bm-signals", [quit = std::move(quit)](std::stop_token stop) {
    // A stop writes the descriptor too: one wait serves both.
    const std::stop_callback wake_on_stop(stop, wake);
    std::uint64_t count = 0;
    while (::read(wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    if (!stop.stop_requested() && signalled.load()) quit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : quit_signals) ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals() { stop(); }

void QuitSignals::stop() {
  if (!thread_.present()) return;
  signalled = true;
  thread_.request_stop();
  thread_.join();
}

}  // namespace brindlemoor::app
