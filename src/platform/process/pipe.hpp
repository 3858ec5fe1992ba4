#pragma once
// A pipe whose two ends close on exec, so that only the child that is handed
// an end on purpose inherits it.

#include "platform/process/unique_fd.hpp"

#include <cerrno>
#include <cstddef>
#include <expected>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::platform {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

inline std::expected<Pipe, std::error_code> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

inline void set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes all of `bytes` to a pipe, waiting for room. A reader that has gone
// shows as false, never as SIGPIPE: the signal is blocked on the calling
// thread for the write, and one raised meanwhile is taken back. On false,
// errno holds the write's failure (EPIPE for a reader that has gone).
bool write_to_pipe(int fd, std::string_view bytes);

// As much of `bytes` as a non-blocking pipe takes now: the count written (0
// when it is full), or the errno of the failed write, with SIGPIPE kept off
// the calling thread as above.
std::expected<std::size_t, int> write_to_pipe_now(int fd, std::string_view bytes);

}  // namespace brindlemoor::platform
