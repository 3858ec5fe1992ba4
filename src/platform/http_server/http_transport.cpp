#include "platform/http_server/http_transport.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace brindlemoor::platform {
namespace {

// A TLS record's largest plaintext: an answer up to this size goes out as one
// record (and one segment) rather than its head and body apart.
constexpr std::size_t record_bytes = 16 * 1024;

}  // namespace

HttpTransport::HttpTransport(UniqueFd socket, SSL_CTX* tls) : socket_(std::move(socket)) {
  if (tls == nullptr) return;
  ssl_ = SSL_new(tls);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, socket_.get()) != 1) {
    // Without its TLS the connection can only fail: it ends at the first step.
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
    socket_.reset();
    return;
  }
  // Answers are written from buffers that grow and move between attempts.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_accept_state(ssl_);
  handshaking_ = true;
}

HttpTransport::~HttpTransport() {
  SSL_free(ssl_);
  ERR_clear_error();
}

TransportResult HttpTransport::blocked_or_ended(int returned) {
  const int error = SSL_get_error(ssl_, returned);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    waits_for_write_ = error == SSL_ERROR_WANT_WRITE;
    return {TransportStatus::blocked, 0};
  }
  if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return {TransportStatus::blocked, 0};
  }
  return {TransportStatus::ended, 0};
}

TransportResult HttpTransport::advance_handshake() {
  if (!socket_.valid()) return {TransportStatus::ended, 0};
  if (!handshaking_) return {TransportStatus::progress, 0};
  waits_for_write_ = false;
  const int done = SSL_do_handshake(ssl_);
  if (done == 1) {
    handshaking_ = false;
    return {TransportStatus::progress, 0};
  }
  return blocked_or_ended(done);
}

TransportResult HttpTransport::receive(std::span<char> buffer) {
  if (!socket_.valid()) return {TransportStatus::ended, 0};
  waits_for_write_ = false;
  if (ssl_ == nullptr) {
    while (true) {
      const ssize_t n = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
      if (n > 0) return {TransportStatus::progress, static_cast<std::size_t>(n)};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {TransportStatus::blocked, 0};
      return {TransportStatus::ended, 0};
    }
  }
  const int n = SSL_read(ssl_, buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
  if (n > 0) return {TransportStatus::progress, static_cast<std::size_t>(n)};
  return blocked_or_ended(n);
}

TransportResult HttpTransport::send(std::span<const std::string_view> parts) {
  if (!socket_.valid()) return {TransportStatus::ended, 0};
  waits_for_write_ = false;
  if (ssl_ == nullptr) {
    std::array<iovec, 4> vectors{};
    std::size_t count = 0;
    for (const std::string_view part : parts) {
      if (count == vectors.size()) break;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): sendmsg only reads the buffers.
      if (!part.empty()) vectors[count++] = iovec{.iov_base = const_cast<char*>(part.data()), .iov_len = part.size()};
    }
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    while (true) {
      const ssize_t n = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
      if (n >= 0) return {TransportStatus::progress, static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {TransportStatus::blocked, 0};
      return {TransportStatus::ended, 0};
    }
  }
  std::size_t total = 0;
  for (const std::string_view part : parts) total += part.size();
  std::string joined;
  std::string_view whole;
  if (parts.size() > 1 && total <= record_bytes) {
    joined.reserve(total);
    for (const std::string_view part : parts) joined += part;
    whole = joined;
    parts = std::span(&whole, 1);
  }
  std::size_t sent = 0;
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const int n = SSL_write(ssl_, part.data(), static_cast<int>(std::min<std::size_t>(part.size(), INT_MAX)));
      if (n <= 0) {
        const TransportResult stopped = blocked_or_ended(n);
        if (sent > 0 && stopped.status == TransportStatus::blocked) return {TransportStatus::progress, sent};
        return {stopped.status, sent};
      }
      sent += static_cast<std::size_t>(n);
      part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return {TransportStatus::progress, sent};
}

void HttpTransport::close() {
  if (ssl_ != nullptr && !handshaking_ && socket_.valid()) {
    static_cast<void>(SSL_shutdown(ssl_));
    ERR_clear_error();
  }
  socket_.reset();
}

}  // namespace brindlemoor::platform
