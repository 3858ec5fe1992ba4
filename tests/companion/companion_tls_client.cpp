#include "companion_tls_client.hpp"

#include "support/sha256.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace brindlemoor::companion::testing {
namespace {

void set_blocking(int socket, bool blocking) {
  const int flags = ::fcntl(socket, F_GETFL);
  ::fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

CompanionTlsClient::CompanionTlsClient(std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only a guard against a hung server; no test waits this long.
  const timeval guard{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  context_ = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, socket_);
  if (SSL_connect(ssl) != 1) {
    SSL_free(ssl);
    ERR_clear_error();
    return;
  }
  ssl_ = ssl;
}

CompanionTlsClient::~CompanionTlsClient() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
  if (socket_ >= 0) ::close(socket_);
  ERR_clear_error();
}

void CompanionTlsClient::send(std::string_view bytes) {
  while (ssl_ && !bytes.empty()) {
    const int written = SSL_write(ssl_, bytes.data(), int(bytes.size()));
    if (written <= 0) break;
    bytes.remove_prefix(std::size_t(written));
  }
}

std::string CompanionTlsClient::read_to_close() {
  std::string received;
  if (!ssl_) return received;
  set_blocking(socket_, true);
  std::array<char, 4096> chunk{};
  for (;;) {
    const int got = SSL_read(ssl_, chunk.data(), int(chunk.size()));
    if (got <= 0) break;
    received.append(chunk.data(), std::size_t(got));
  }
  ERR_clear_error();
  return received;
}

bool CompanionTlsClient::closed_without_answer() {
  if (!ssl_) return false;
  set_blocking(socket_, false);
  std::array<char, 1> byte{};
  const int got = SSL_read(ssl_, byte.data(), 1);
  const int error = SSL_get_error(ssl_, got);
  ERR_clear_error();
  set_blocking(socket_, true);
  return got <= 0 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
}

std::string CompanionTlsClient::peer_certificate_fingerprint() const {
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  std::string fingerprint =
      support::sha256_hex(std::string_view(reinterpret_cast<const char*>(der), std::size_t(length)));
  OPENSSL_free(der);
  X509_free(certificate);
  return fingerprint;
}

}  // namespace brindlemoor::companion::testing
