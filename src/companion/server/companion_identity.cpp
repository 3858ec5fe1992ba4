#include "companion/server/companion_identity.hpp"

#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"
#include "support/json/json_text.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::companion {
namespace {

// Nothing of the user, the host or the product: every installation writes the same name.
constexpr const char* certificate_common_name = "companion";

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using KeyInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freer<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

std::unexpected<std::string> identity_failure(std::string_view text) {
  ERR_clear_error();  // nothing of this attempt may surface in a later, unrelated report
  return std::unexpected(std::string(text));
}

template <class T, int (*Encode)(const T*, unsigned char**)>
std::optional<std::string> der(const T* object) {
  const int length = Encode(object, nullptr);
  if (length <= 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  if (Encode(object, &out) != length) return std::nullopt;
  return bytes;
}

int current_utc_year() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

bool add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The profile phones expect: valid from 1975 to 1 January ten years on,
// for "localhost" and 127.0.0.1, usable only to authenticate a TLS server.
bool configure_certificate(X509* certificate, EVP_PKEY* key) {
  const Number serial(BN_new());
  X509_NAME* name = X509_get_subject_name(certificate);
  const std::string not_after = fmt::format("{:04}0101000000Z", current_utc_year() + 10);
  return serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr &&
         X509_set_version(certificate, X509_VERSION_3) == 1 &&
         ASN1_TIME_set_string_X509(X509_getm_notBefore(certificate), "19750101000000Z") == 1 &&
         ASN1_TIME_set_string_X509(X509_getm_notAfter(certificate), not_after.c_str()) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(certificate_common_name), -1, -1, 0) == 1 &&
         X509_set_issuer_name(certificate, name) == 1 && X509_set_pubkey(certificate, key) == 1 &&
         add_extension(certificate, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         add_extension(certificate, NID_key_usage, "digitalSignature") &&
         add_extension(certificate, NID_ext_key_usage, "serverAuth") &&
         add_extension(certificate, NID_subject_key_identifier, "hash");
}

std::expected<std::string, std::string> create_identity() {
  const Key key(EVP_EC_gen("P-256"));
  if (!key) return identity_failure("Could not generate the companion TLS key.");
  const KeyInfo key_info(EVP_PKEY2PKCS8(key.get()));
  const auto pkcs8 = key_info ? der<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(key_info.get()) : std::nullopt;
  if (!pkcs8) return identity_failure("Could not generate the companion TLS key.");
  const Certificate certificate(X509_new());
  if (!certificate || !configure_certificate(certificate.get(), key.get()))
    return identity_failure("Could not configure the companion certificate.");
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
    return identity_failure("Could not sign the companion certificate.");
  const auto certificate_der = der<X509, i2d_X509>(certificate.get());
  if (!certificate_der) return identity_failure("Could not sign the companion certificate.");
  const StoredCompanionIdentity stored{support::encode_standard_base64(*certificate_der),
                                       support::encode_standard_base64(*pkcs8)};
  return support::write_record<nlohmann::ordered_json>(stored).dump();
}

struct IdentityBytes {
  std::string certificate;
  std::string private_key;
};

std::expected<IdentityBytes, std::string> read_identity(std::string_view text) {
  if (text.size() > companion_identity_read_limit) return identity_failure("The companion TLS identity is too large.");
  const auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return identity_failure("The companion TLS identity is invalid.");
  const auto stored = record_reader(support::Tag<StoredCompanionIdentity>{}).read(document->value);
  if (!stored) return identity_failure("The companion TLS identity is invalid.");
  auto certificate = support::decode_standard_base64(stored->certificate);
  if (!certificate) return identity_failure("The companion certificate is invalid.");
  auto private_key = support::decode_standard_base64(stored->private_key);
  if (!private_key) return identity_failure("The companion TLS key is invalid.");
  return IdentityBytes{std::move(*certificate), std::move(*private_key)};
}

bool install_identity(SSL_CTX* tls, const IdentityBytes& identity) {
  const auto* certificate_bytes = reinterpret_cast<const unsigned char*>(identity.certificate.data());
  const Certificate certificate(d2i_X509(nullptr, &certificate_bytes, long(identity.certificate.size())));
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(identity.private_key.data());
  const KeyInfo key_info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &key_bytes, long(identity.private_key.size())));
  const Key key(key_info ? EVP_PKCS82PKEY(key_info.get()) : nullptr);
  return certificate && key && SSL_CTX_use_certificate(tls, certificate.get()) == 1 &&
         SSL_CTX_use_PrivateKey(tls, key.get()) == 1 && SSL_CTX_check_private_key(tls) == 1;
}

}  // namespace

const support::RecordReader<StoredCompanionIdentity>& record_reader(support::Tag<StoredCompanionIdentity>) {
  using R = StoredCompanionIdentity;
  static const support::RecordReader<R> reader(
      "StoredCompanionIdentity", support::UnknownKeys::ignore,
      {support::field("certificate", &R::certificate), support::field("private_key", &R::private_key)});
  return reader;
}

std::expected<CompanionTlsIdentity, std::string> load_companion_identity(const CompanionSecretStore& store) {
  auto stored = store.load_tls_identity();
  if (!stored) return std::unexpected(stored.error());
  std::string text;
  if (*stored) {
    text = std::move(**stored);
  } else {
    auto created = create_identity();
    if (!created) return std::unexpected(created.error());
    if (auto saved = store.save_tls_identity(*created); !saved) return std::unexpected(saved.error());
    // A fresh identity goes through the same checks as a stored one.
    text = std::move(*created);
  }
  const auto identity = read_identity(text);
  if (!identity) return std::unexpected(identity.error());

  std::shared_ptr<SSL_CTX> tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!tls || SSL_CTX_set_min_proto_version(tls.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(tls.get(), TLS1_3_VERSION) != 1)
    return identity_failure("TLS is unavailable.");
  SSL_CTX_set_verify(tls.get(), SSL_VERIFY_NONE, nullptr);
  if (!install_identity(tls.get(), *identity))
    return identity_failure("The companion certificate and key do not match.");
  return CompanionTlsIdentity{std::move(tls), support::sha256_hex(identity->certificate)};
}

}  // namespace brindlemoor::companion
