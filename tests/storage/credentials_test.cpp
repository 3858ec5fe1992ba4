#include "storage/secrets/credentials.hpp"

#include "fixtures/temp_dir.hpp"
#include "ipc/command_error.hpp"
#include "platform/credentials/file_credential_vault.hpp"
#include "platform/credentials/memory_credential_vault.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/opening/open_database.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace brindlemoor::storage {
namespace {

namespace fs = std::filesystem;
using account::ProductAuthError;
using platform::MemoryCredentialVault;

constexpr std::string_view secure_storage_sentence = "Brindlemoor could not access secure credential storage.";
constexpr std::string_view connection_id = "6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50";
constexpr std::string_view connection_target = "Brindlemoor/PluginBearer/v1/6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50";

// The value of a read that must succeed.
template <class T, class E>
T value_of(const std::expected<T, E>& result) {
  EXPECT_TRUE(result.has_value());
  return result ? *result : T{};
}

bool fails_with_secure_storage(const auto& result) {
  return !result.has_value() && result.error() == ProductAuthError::SecureStorage;
}

TEST(GenericCredentials, HoldUpTo2048BytesAndKeepTheOldValueWhenRefused) {
  MemoryCredentialVault vault;
  const std::string largest(2048, 'k');
  ASSERT_TRUE(write_generic_credential(vault, product_auth_target, largest).has_value());
  EXPECT_EQ(value_of(read_generic_credential(vault, product_auth_target, 65536)), largest);

  const auto refused = write_generic_credential(vault, product_auth_target, std::string(2049, 'n'));
  EXPECT_TRUE(fails_with_secure_storage(refused));
  EXPECT_EQ(ipc::error_to_message(refused), std::optional<std::string>(secure_storage_sentence));
  EXPECT_EQ(value_of(read_generic_credential(vault, product_auth_target, 65536)), largest);
}

TEST(GenericCredentials, AMissingTargetReadsAsNoneAndDeletesAsSuccess) {
  MemoryCredentialVault vault;
  EXPECT_EQ(value_of(read_generic_credential(vault, companion_tls_target, 2048)), std::nullopt);
  const auto deleted = delete_generic_credential(vault, companion_tls_target);
  EXPECT_TRUE(deleted.has_value());
  EXPECT_EQ(ipc::error_to_message(deleted), std::nullopt);

  ASSERT_TRUE(write_generic_credential(vault, companion_tls_target, "pem").has_value());
  ASSERT_TRUE(delete_generic_credential(vault, companion_tls_target).has_value());
  EXPECT_EQ(value_of(read_generic_credential(vault, companion_tls_target, 2048)), std::nullopt);
}

TEST(GenericCredentials, AReadRefusesMoreBytesThanTheCallerAccepts) {
  MemoryCredentialVault vault;
  // Written past the limit by another program, or by an older one.
  ASSERT_TRUE(vault.write(product_auth_target, std::string(3000, 'x')).has_value());
  EXPECT_TRUE(fails_with_secure_storage(read_generic_credential(vault, product_auth_target, 2999)));
  EXPECT_EQ(value_of(read_generic_credential(vault, product_auth_target, 3000)), std::string(3000, 'x'));
}

// A store that fails every call, as a locked keyring does.
class FailingVault final : public platform::CredentialVault {
 public:
  platform::CredentialVaultResult<std::optional<std::string>> read(std::string_view) override { return failure(); }
  platform::CredentialVaultResult<void> write(std::string_view, std::string_view) override { return failure(); }
  platform::CredentialVaultResult<void> remove(std::string_view) override { return failure(); }

 private:
  static std::unexpected<platform::CredentialVaultError> failure() {
    return std::unexpected(platform::CredentialVaultError{platform::CredentialVaultErrorKind::Failed, "locked"});
  }
};

TEST(GenericCredentials, EveryFailureOfTheStoreIsTheOneSecureStorageKind) {
  FailingVault vault;
  EXPECT_TRUE(fails_with_secure_storage(read_generic_credential(vault, product_auth_target, 2048)));
  EXPECT_TRUE(fails_with_secure_storage(write_generic_credential(vault, product_auth_target, "x")));
  EXPECT_TRUE(fails_with_secure_storage(delete_generic_credential(vault, product_auth_target)));
  EXPECT_TRUE(fails_with_secure_storage(read_credential_string(vault, connection_id)));
  EXPECT_TRUE(fails_with_secure_storage(write_credential_string(vault, connection_id, "x")));
  const auto deleted = delete_stored_credential(vault, connection_id);
  EXPECT_TRUE(fails_with_secure_storage(deleted));
  EXPECT_EQ(ipc::error_to_message(deleted), std::optional<std::string>(secure_storage_sentence));
}

TEST(CredentialStrings, EveryAcceptedFormOfAnIdentifierNamesTheSameTarget) {
  const std::vector<std::string_view> forms = {
      "6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50",
      "6F1C2A4E-8B3D-4C5F-9A7E-0D1B2C3E4F50",
      "6f1C2a4E-8b3D-4c5F-9a7E-0d1B2c3E4f50",
      "6f1c2a4e8b3d4c5f9a7e0d1b2c3e4f50",
      "6F1C2A4E8B3D4C5F9A7E0D1B2C3E4F50",
      "{6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50}",
      "{6F1C2A4E-8B3D-4C5F-9A7E-0D1B2C3E4F50}",
      "urn:uuid:6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50",
      "urn:uuid:6F1C2A4E-8B3D-4C5F-9A7E-0D1B2C3E4F50",
  };
  MemoryCredentialVault vault;
  ASSERT_TRUE(write_credential_string(vault, forms.back(), "bearer-key").has_value());
  for (const auto form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(value_of(credential_target_name(form)), connection_target);
    EXPECT_EQ(value_of(read_credential_string(vault, form)), std::optional<std::string>("bearer-key"));
  }
  ASSERT_TRUE(delete_stored_credential(vault, forms.front()).has_value());
  EXPECT_EQ(value_of(vault.read(connection_target)), std::nullopt);
}

TEST(CredentialStrings, AnIdentifierThatIsNoUuidFailsForEveryOperation) {
  const std::vector<std::string_view> refused = {
      "",
      "not-a-uuid",
      " 6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50",
      "6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f5",
      "6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f5g",
      "6f1c2a4e_8b3d_4c5f_9a7e_0d1b2c3e4f50",
      "{6f1c2a4e8b3d4c5f9a7e0d1b2c3e4f50}",
      "../6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50",
  };
  MemoryCredentialVault vault;
  for (const auto id : refused) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(fails_with_secure_storage(credential_target_name(id)));
    EXPECT_TRUE(fails_with_secure_storage(read_credential_string(vault, id)));
    EXPECT_TRUE(fails_with_secure_storage(write_credential_string(vault, id, "bearer-key")));
    EXPECT_TRUE(fails_with_secure_storage(delete_stored_credential(vault, id)));
  }
}

TEST(CredentialStrings, TextRulesDecideWhatIsStoredAndARefusalKeepsTheEarlierText) {
  struct Case {
    const char* name;
    std::string text;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"2048 bytes", std::string(2048, 'a'), true},
      {"spaces around are kept", "  bearer key\t ", true},
      {"2049 bytes: over the byte limit", std::string(2049, 'a'), false},
      {"3000 bytes", std::string(3000, 'a'), false},
      {"4097 bytes: over the text limit", std::string(4097, 'a'), false},
      {"empty", "", false},
      {"only spaces", "     ", false},
      {"only Unicode white space", "\t\u3000\u00a0\u2028", false},
      {"a line feed", "bearer\nkey", false},
      {"a carriage return", "bearer\rkey", false},
      {"a NUL", std::string("bearer\0key", 10), false},
  };
  for (const auto& [name, text, stored] : cases) {
    SCOPED_TRACE(name);
    MemoryCredentialVault vault;
    ASSERT_TRUE(write_credential_string(vault, connection_id, "earlier").has_value());
    const auto written = write_credential_string(vault, connection_id, text);
    EXPECT_EQ(written.has_value(), stored);
    if (!stored) {
      EXPECT_EQ(written.error(), ProductAuthError::SecureStorage);
    }
    EXPECT_EQ(value_of(read_credential_string(vault, connection_id)),
              std::optional<std::string>(stored ? text : "earlier"));
  }
}

TEST(CredentialStrings, AStoredValueThatIsNoTextOrTooLongFailsToRead) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not UTF-8", "bearer\xff"},
      {"an encoded surrogate", "\xed\xa0\x80"},
      {"4097 bytes", std::string(4097, 'a')},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    MemoryCredentialVault vault;
    ASSERT_TRUE(vault.write(connection_target, bytes).has_value());
    EXPECT_TRUE(fails_with_secure_storage(read_credential_string(vault, connection_id)));
  }
  MemoryCredentialVault vault;
  ASSERT_TRUE(vault.write(connection_target, std::string(4096, 'a')).has_value());
  EXPECT_EQ(value_of(read_credential_string(vault, connection_id)), std::optional<std::string>(std::string(4096, 'a')));
}

std::string contents_of(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Every file of the data folder whose bytes hold `secret`, as relative paths.
std::vector<std::string> files_holding(const fs::path& data_folder, std::string_view secret) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(data_folder)) {
    if (entry.is_regular_file() && contents_of(entry.path()).find(secret) != std::string::npos) {
      found.push_back(fs::relative(entry.path(), data_folder).string());
    }
  }
  return found;
}

TEST(CredentialStore, NoSecretReachesTheDatabaseFiles) {
  testing::TempDir temp;
  const fs::path data = temp / "data";
  auto opened_database = open_database(data);
  ASSERT_TRUE(opened_database.has_value()) << opened_database.error().detail;
  auto opened_vault = platform::open_credential_vault(data, {"file", false});
  ASSERT_TRUE(opened_vault.has_value()) << opened_vault.error().detail;
  auto& vault = **opened_vault;

  const std::string text_secret = "plugin-bearer-5b1e0c7d93a2f468";
  const std::string byte_secret = "product-token-8e4d2a91c07f3b56";
  ASSERT_TRUE(write_credential_string(vault, connection_id, text_secret).has_value());
  ASSERT_TRUE(write_generic_credential(vault, product_auth_target, byte_secret).has_value());
  // A refused write must not leave its text anywhere either.
  const std::string refused_secret = "refused-secret-" + std::string(2048, 'r');
  ASSERT_FALSE(write_generic_credential(vault, product_auth_target, refused_secret).has_value());
  opened_database->database.reset();

  // The scan does find plain bytes: the file store keeps them, in its own folder only.
  const std::string vault_folder(platform::credential_folder_name);
  for (const auto& secret : {text_secret, byte_secret}) {
    const auto holders = files_holding(data, secret);
    ASSERT_EQ(holders.size(), 1U) << secret;
    EXPECT_TRUE(holders[0].starts_with(vault_folder + "/")) << holders[0];
  }
  EXPECT_EQ(files_holding(data, "refused-secret-"), std::vector<std::string>{});
  EXPECT_GT(fs::file_size(data / std::string(database_file_name)), 0U);
}

}  // namespace
}  // namespace brindlemoor::storage
