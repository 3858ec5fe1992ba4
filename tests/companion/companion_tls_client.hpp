#pragma once
// A phone stand-in for the companion server tests: a TLS client on
// 127.0.0.1 that sends raw bytes and reads whatever comes back until the
// server closes.

#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace brindlemoor::companion::testing {

class CompanionTlsClient {
 public:
  // Connects and completes the handshake (the server's certificate is pinned
  // by fingerprint, not verified by a chain).
  explicit CompanionTlsClient(std::uint16_t port);
  ~CompanionTlsClient();
  CompanionTlsClient(const CompanionTlsClient&) = delete;
  CompanionTlsClient& operator=(const CompanionTlsClient&) = delete;

  bool connected() const { return ssl_ != nullptr; }
  void send(std::string_view bytes);
  // Everything the server sends until it closes the connection.
  std::string read_to_close();
  // Without waiting: the server has closed the connection and sent no byte.
  bool closed_without_answer();
  // SHA-256 of the DER certificate the handshake presented, in hex.
  std::string peer_certificate_fingerprint() const;

 private:
  int socket_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace brindlemoor::companion::testing
