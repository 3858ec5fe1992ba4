#include "platform/process/pipe.hpp"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace brindlemoor::platform {
namespace {

// Runs `write` (true when it succeeded) with SIGPIPE blocked on this thread,
// taking back a signal that a failed write raised.
template <class Write>
bool without_broken_pipe_signal(const Write& write) {
  sigset_t broken_pipe;
  sigset_t before;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
  const bool written = write();
  // The write's errno is the caller's to read, whatever taking the signal back sets.
  const int write_error = errno;
  if (!written) {
    const timespec no_wait{};
    ::sigtimedwait(&broken_pipe, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = write_error;
  return written;
}

}  // namespace

bool write_to_pipe(int fd, std::string_view bytes) {
  return without_broken_pipe_signal([&] {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  });
}

std::expected<std::size_t, int> write_to_pipe_now(int fd, std::string_view bytes) {
  ssize_t written = -1;
  const bool ok = without_broken_pipe_signal([&] {
    do {
      written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    return written >= 0 || errno == EAGAIN;
  });
  if (!ok) return std::unexpected(errno);
  return written < 0 ? 0 : static_cast<std::size_t>(written);
}

}  // namespace brindlemoor::platform
