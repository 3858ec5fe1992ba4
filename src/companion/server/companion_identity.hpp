#pragma once
// The companion's TLS identity: one self-signed P-256 certificate and key,
// created on first need, kept in the credential store and reused for ever
// after, so the fingerprint that phones pin stays the same.

#include "companion/server/companion_secret_store.hpp"
#include "support/json/json_reader.hpp"

#include <expected>
#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace brindlemoor::companion {

// What every connection of a running server shares read-only.
struct CompanionTlsIdentity {
  std::shared_ptr<SSL_CTX> tls;  // TLS 1.2 and 1.3, the one certificate, no client certificates
  std::string fingerprint;       // SHA-256 of the certificate's DER bytes, 64 lower-case hex digits
};

// The identity as the credential store keeps it: the certificate's DER bytes
// and the PKCS #8 key, each in standard Base64.
struct StoredCompanionIdentity {
  std::string certificate;
  std::string private_key;
};
const support::RecordReader<StoredCompanionIdentity>& record_reader(support::Tag<StoredCompanionIdentity>);

// Loads the stored identity (creating and saving one when none is stored),
// checks it and builds the server configuration; failures are the texts the
// desktop shows.
std::expected<CompanionTlsIdentity, std::string> load_companion_identity(const CompanionSecretStore& store);

}  // namespace brindlemoor::companion
