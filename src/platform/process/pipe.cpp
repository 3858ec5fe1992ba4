#include "platform/process/pipe.hpp"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace brindlemoor::platform {

bool write_to_pipe(int fd, std::string_view bytes) {
  sigset_t broken_pipe;
  sigset_t before;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
  bool written_all = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      written_all = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // The write's errno is the caller's to read, whatever taking the signal back sets.
  const int write_error = errno;
  if (!written_all) {
    const timespec no_wait{};
    ::sigtimedwait(&broken_pipe, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = write_error;
  return written_all;
}

}  // namespace brindlemoor::platform
