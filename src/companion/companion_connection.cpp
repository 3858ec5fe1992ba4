#include "companion/companion_connection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlemoor::companion {
namespace {

constexpr std::size_t read_chunk = 4096;

// A phone that has gone shows as EPIPE on this thread instead of ending the
// process; a signal raised meanwhile is taken back before the mask returns.
class BrokenPipeHeld {
 public:
  BrokenPipeHeld() {
    ::sigemptyset(&broken_pipe_);
    ::sigaddset(&broken_pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe_, &before_);
  }
  ~BrokenPipeHeld() {
    sigset_t pending;
    ::sigpending(&pending);
    if (::sigismember(&pending, SIGPIPE) == 1 && ::sigismember(&before_, SIGPIPE) == 0) {
      const timespec no_wait{};
      ::sigtimedwait(&broken_pipe_, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  BrokenPipeHeld(const BrokenPipeHeld&) = delete;
  BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

 private:
  sigset_t broken_pipe_{};
  sigset_t before_{};
};

// The socket's time-outs expire regularly while a phone is quiet or slow; those are no faults.
bool only_waiting(int ssl_error) {
  if (ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE) return true;
  return ssl_error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

std::unique_ptr<CompanionConnection> CompanionConnection::accept(int socket, SSL_CTX* tls) {
  SSL* ssl = tls != nullptr ? SSL_new(tls) : nullptr;
  if (ssl == nullptr || SSL_set_fd(ssl, socket) != 1) {
    SSL_free(ssl);
    ::close(socket);
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_accept_state(ssl);
  return std::unique_ptr<CompanionConnection>(new CompanionConnection(socket, ssl));
}

CompanionConnection::~CompanionConnection() {
  SSL_free(ssl_);
  ::close(socket_);
  ERR_clear_error();
}

void CompanionConnection::close_gracefully() {
  const BrokenPipeHeld held;
  static_cast<void>(SSL_shutdown(ssl_));
  ::shutdown(socket_, SHUT_RDWR);
  ERR_clear_error();
}

std::expected<void, std::uint16_t> read_companion_tls_bytes(CompanionConnection& connection, std::string& buffer,
                                                            const std::atomic<bool>& stop, CompanionDeadline deadline) {
  constexpr std::uint16_t timed_out = 408;
  constexpr std::uint16_t failed = 400;
  // The handshake may answer the phone while reading.
  const BrokenPipeHeld held;
  std::array<char, read_chunk> chunk{};
  for (;;) {
    if (stop.load() || std::chrono::steady_clock::now() >= deadline) return std::unexpected(timed_out);
    ERR_clear_error();
    errno = 0;
    const int got = SSL_read(connection.ssl_, chunk.data(), int(chunk.size()));
    if (got > 0) {
      buffer.append(chunk.data(), static_cast<std::size_t>(got));
      return {};
    }
    if (!only_waiting(SSL_get_error(connection.ssl_, got))) {
      ERR_clear_error();
      return std::unexpected(failed);
    }
  }
}

std::expected<void, std::string> write_companion_bytes_before_deadline(CompanionConnection& connection,
                                                                       const std::atomic<bool>& stop,
                                                                       CompanionDeadline deadline,
                                                                       std::string_view bytes) {
  const BrokenPipeHeld held;
  while (!bytes.empty()) {
    if (stop.load() || std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(std::string("Companion response deadline exceeded"));
    ERR_clear_error();
    errno = 0;
    const int written = SSL_write(connection.ssl_, bytes.data(), int(std::min<std::size_t>(bytes.size(), INT_MAX)));
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    const int error = SSL_get_error(connection.ssl_, written);
    if ((error == SSL_ERROR_SYSCALL || error == SSL_ERROR_WANT_WRITE) && errno == EINTR) continue;
    ERR_clear_error();
    // A phone that stops reading lets the send time-out pass: the write ends there.
    return std::unexpected(std::string(written == 0 ? "write zero" : "Companion response write failed"));
  }
  return {};
}

}  // namespace brindlemoor::companion
