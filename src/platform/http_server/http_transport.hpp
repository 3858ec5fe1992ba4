#pragma once
// The bytes of one accepted connection of the HTTP server, plain or under
// TLS, on a non-blocking socket: every call does what the socket allows at
// once and says what it waits for, so that one epoll loop can carry many
// handshakes and reads side by side.

#include "platform/process/unique_fd.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include <openssl/types.h>

namespace brindlemoor::platform {

enum class TransportStatus {
  progress,  // bytes moved (or the handshake finished)
  blocked,   // nothing until the socket is ready again: see waits_for_write()
  ended,     // the peer closed, or the connection failed
};

struct TransportResult {
  TransportStatus status = TransportStatus::progress;
  std::size_t bytes = 0;
};

class HttpTransport {
 public:
  // Plain when `tls` is null; else a server side of TLS whose handshake
  // advance_handshake() carries out.
  HttpTransport(UniqueFd socket, SSL_CTX* tls);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  int fd() const { return socket_.get(); }
  bool encrypted() const { return ssl_ != nullptr; }
  bool handshaking() const { return handshaking_; }

  // `progress` once the handshake is done; a plain connection has none.
  TransportResult advance_handshake();
  TransportResult receive(std::span<char> buffer);
  // The parts in order, as far as the socket takes them.
  TransportResult send(std::span<const std::string_view> parts);

  // What the last blocked call waits for: TLS may need to write while
  // reading, or to read while writing.
  bool waits_for_write() const { return waits_for_write_; }

  // A TLS close alert, sent if the socket takes it at once; then the
  // descriptor closes. Idempotent.
  void close();

 private:
  TransportResult blocked_or_ended(int returned);

  UniqueFd socket_;
  SSL* ssl_ = nullptr;
  bool handshaking_ = false;
  bool waits_for_write_ = false;
};

}  // namespace brindlemoor::platform
