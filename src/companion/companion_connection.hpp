#pragma once
// One accepted phone connection with TLS run directly on its blocking socket.
// The socket's short receive and send time-outs let every read and write
// look at the stop flag and the connection's deadline between attempts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace brindlemoor::companion {

using CompanionDeadline = std::chrono::steady_clock::time_point;

class CompanionConnection {
 public:
  // Takes the socket; none (the socket closed) when TLS cannot be set up on it.
  static std::unique_ptr<CompanionConnection> accept(int socket, SSL_CTX* tls);

  ~CompanionConnection();  // closes the socket without a close alert
  CompanionConnection(const CompanionConnection&) = delete;
  CompanionConnection& operator=(const CompanionConnection&) = delete;

  // Sends the TLS close alert and shuts the socket down both ways; failures are ignored.
  void close_gracefully();

 private:
  CompanionConnection(int socket, SSL* ssl) : socket_(socket), ssl_(ssl) {}
  friend std::expected<void, std::uint16_t> read_companion_tls_bytes(CompanionConnection&, std::string&,
                                                                     const std::atomic<bool>&, CompanionDeadline);
  friend std::expected<void, std::string> write_companion_bytes_before_deadline(CompanionConnection&,
                                                                                const std::atomic<bool>&,
                                                                                CompanionDeadline, std::string_view);
  int socket_;
  SSL* ssl_;
};

// Appends the next decrypted bytes (at most 4096), completing the handshake
// on the way. 408 once the stop flag is set or the deadline has passed, 400
// when the peer closes or TLS or the socket fail.
std::expected<void, std::uint16_t> read_companion_tls_bytes(CompanionConnection& connection, std::string& buffer,
                                                            const std::atomic<bool>& stop, CompanionDeadline deadline);

// Writes all bytes or fails: at the deadline or once the stop flag is set
// ("Companion response deadline exceeded"), or when the socket's send
// time-out passes without progress.
std::expected<void, std::string> write_companion_bytes_before_deadline(CompanionConnection& connection,
                                                                       const std::atomic<bool>& stop,
                                                                       CompanionDeadline deadline,
                                                                       std::string_view bytes);

}  // namespace brindlemoor::companion
