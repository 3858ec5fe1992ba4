#include "companion/server/companion_identity.hpp"

#include "platform/credentials/memory_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::companion {
namespace {

class CompanionIdentityTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::MemoryCredentialVault> vault = std::make_shared<platform::MemoryCredentialVault>();
  CompanionSecretStore store{vault};

  std::string stored() { return vault->read(storage::companion_tls_target).value().value(); }
  void replace(std::string_view text) { ASSERT_TRUE(vault->write(storage::companion_tls_target, text)); }
  std::string load_failure() {
    const auto loaded = load_companion_identity(store);
    return loaded ? "loaded" : loaded.error();
  }
};

TEST_F(CompanionIdentityTest, TheFirstLoadCreatesAndSavesOneIdentityThatLaterLoadsReuse) {
  const auto first = load_companion_identity(store);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string saved = stored();
  const auto record = nlohmann::ordered_json::parse(saved);
  ASSERT_EQ(record.size(), 2U);
  EXPECT_EQ(record.begin().key(), "certificate");
  const auto certificate = support::decode_standard_base64(record["certificate"].get<std::string>());
  ASSERT_TRUE(certificate.has_value());
  EXPECT_EQ(first->fingerprint, support::sha256_hex(*certificate));
  EXPECT_EQ(first->fingerprint.size(), 64U);

  const auto second = load_companion_identity(store);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->fingerprint, first->fingerprint);
  EXPECT_EQ(stored(), saved);
}

TEST_F(CompanionIdentityTest, TheCertificateHasTheServerProfile) {
  ASSERT_TRUE(load_companion_identity(store).has_value());
  const auto der = *support::decode_standard_base64(nlohmann::json::parse(stored())["certificate"].get<std::string>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &bytes, long(der.size())), X509_free);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
  EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(certificate.get(), "192.168.1.2", 0), 0);
  EXPECT_EQ(X509_get_key_usage(certificate.get()), std::uint32_t{KU_DIGITAL_SIGNATURE});
  EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), std::uint32_t{XKU_SSL_SERVER});
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate.get())), 256);

  const auto when = [](const ASN1_TIME* time) {
    tm parts{};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
    return std::tuple(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min);
  };
  EXPECT_EQ(when(X509_get0_notBefore(certificate.get())), std::tuple(1975, 1, 1, 0, 0));
  const int year =
      int(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())).year());
  EXPECT_EQ(when(X509_get0_notAfter(certificate.get())), std::tuple(year + 10, 1, 1, 0, 0));
}

TEST_F(CompanionIdentityTest, StoredRecordsAreCheckedStrictly) {
  ASSERT_TRUE(load_companion_identity(store).has_value());
  const auto record = nlohmann::json::parse(stored());
  const std::string certificate = record["certificate"];
  const std::string key = record["private_key"];
  // The certificate's own length decides whether its base64 is padded; seven bytes always are.
  std::string unpadded = support::encode_standard_base64("garbage");
  ASSERT_TRUE(unpadded.ends_with("=="));
  unpadded.resize(unpadded.size() - 2);

  const auto text = [](std::string_view c, std::string_view k, std::string_view extra = "") {
    return R"({"certificate":")" + std::string(c) + R"(","private_key":")" + std::string(k) + "\"" +
           std::string(extra) + "}";
  };
  const std::pair<std::string, std::string_view> cases[] = {
      {text(certificate, key, R"(,"certificate":")" + certificate + "\""), "The companion TLS identity is invalid."},
      {R"({"certificate":")" + certificate + "\"}", "The companion TLS identity is invalid."},
      {text(certificate, key) + " x", "The companion TLS identity is invalid."},
      {"[]", "The companion TLS identity is invalid."},
      {text(unpadded, key), "The companion certificate is invalid."},
      {text(certificate, "@@@@"), "The companion TLS key is invalid."},
      {text(support::encode_standard_base64("garbage"), key), "The companion certificate and key do not match."},
      {text(certificate, support::encode_standard_base64("garbage")),
       "The companion certificate and key do not match."},
      {std::string(2'401, ' '), "Windows could not read the companion TLS identity."},
      {" " + text(certificate, key, R"(,"note":1)") + "\n", "loaded"},
  };
  for (const auto& [stored_text, expected] : cases) {
    replace(stored_text);
    EXPECT_EQ(load_failure(), expected) << stored_text;
  }
}

TEST_F(CompanionIdentityTest, AKeyOfAnotherIdentityDoesNotFit) {
  ASSERT_TRUE(load_companion_identity(store).has_value());
  const auto first = nlohmann::json::parse(stored());
  auto other_vault = std::make_shared<platform::MemoryCredentialVault>();
  ASSERT_TRUE(load_companion_identity(CompanionSecretStore(other_vault)).has_value());
  const auto second = nlohmann::json::parse(other_vault->read(storage::companion_tls_target).value().value());
  nlohmann::ordered_json mixed = {{"certificate", first["certificate"]}, {"private_key", second["private_key"]}};
  replace(mixed.dump());
  EXPECT_EQ(load_failure(), "The companion certificate and key do not match.");
}

}  // namespace
}  // namespace brindlemoor::companion
