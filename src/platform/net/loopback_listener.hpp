#pragma once
// A listening TCP socket on the loopback address at a port the system picks:
// the private servers the program runs for its own children and for browser
// sign-ins (redirect listeners, agent tool servers) are reachable from this
// machine only.

#include "platform/process/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <system_error>

namespace brindlemoor::platform {

struct LoopbackListener {
  // Listening, close-on-exec and blocking.
  UniqueFd socket;
  // The port the system chose, as the socket's local address gives it.
  std::uint16_t port = 0;
};

// Binds 127.0.0.1 at a port of the system's choice and listens; the error is
// the operating system's.
std::expected<LoopbackListener, std::error_code> bind_loopback_listener();

}  // namespace brindlemoor::platform
