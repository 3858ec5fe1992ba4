#include "support/random/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace brindlemoor::support {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without flags getrandom only fails on kernels older than any we
      // support; a predictable secret would be worse than stopping.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace brindlemoor::support
