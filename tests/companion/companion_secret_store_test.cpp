#include "companion/server/companion_secret_store.hpp"

#include "platform/credentials/memory_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

const std::string stored_token32(32, 'a');

class CompanionSecretStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::MemoryCredentialVault> vault = std::make_shared<platform::MemoryCredentialVault>();
  CompanionSecretStore store{vault};

  void store_list(std::string_view blob) { ASSERT_TRUE(vault->write(storage::companion_devices_target, blob)); }
};

TEST_F(CompanionSecretStoreTest, NothingStoredIsNoIdentityAnEmptyListAndAClearedList) {
  EXPECT_EQ(store.load_tls_identity().value(), std::nullopt);
  EXPECT_TRUE(store.load_paired_devices().value().empty());
  EXPECT_TRUE(store.clear_paired_devices().has_value());
}

TEST_F(CompanionSecretStoreTest, ABareTokenRestoresOnePhone) {
  store_list(R"([")" + stored_token32 + R"("])");
  EXPECT_EQ(store.load_paired_devices().value(), std::vector<std::string>{stored_token32});
}

TEST_F(CompanionSecretStoreTest, RefusedLists) {
  const std::string tab_name = R"({\"name\":\"a\\tb\",\"token\":\")" + stored_token32 + R"(\"})";
  std::string sixty_five = "[";
  for (int i = 0; i < 65; ++i) sixty_five += (i ? ",\"" : "\"") + stored_token32 + std::to_string(i) + "\"";
  sixty_five += "]";
  const std::pair<std::string, std::string_view> cases[] = {
      {R"([")" + std::string(31, 'a') + R"("])", "The saved companion credentials are invalid or too large."},
      {R"([")" + std::string(31, 'a') + R"(+"])", "The saved companion credentials are invalid or too large."},
      {"[\"" + tab_name + "\"]", "The saved companion credentials are invalid or too large."},
      {sixty_five, "The saved companion credentials are invalid or too large."},
      {R"({"a":1})", "The saved companion credentials are invalid."},
      {"[1]", "The saved companion credentials are invalid."},
      {"", "The saved companion credentials are invalid."},
      {"[] []", "The saved companion credentials are invalid."},
  };
  for (const auto& [blob, text] : cases) {
    store_list(blob);
    EXPECT_EQ(store.load_paired_devices().error(), text) << blob;
  }
}

TEST_F(CompanionSecretStoreTest, ListBlobsUpTo20480BytesLoad) {
  std::string blob = R"([ ")" + stored_token32 + R"(" ])";
  blob.resize(20'480, ' ');
  store_list(blob);
  EXPECT_EQ(store.load_paired_devices().value(), std::vector<std::string>{stored_token32});
  store_list(blob + " ");
  EXPECT_EQ(store.load_paired_devices().error(), "The saved companion credentials are too large.");
}

TEST_F(CompanionSecretStoreTest, SavesNormalisedListsAndAnEmptyOneAsBrackets) {
  ASSERT_TRUE(store.save_paired_devices({stored_token32, stored_token32}).has_value());
  EXPECT_EQ(vault->read(storage::companion_devices_target).value(), R"([")" + stored_token32 + R"("])");
  ASSERT_TRUE(store.save_paired_devices({}).has_value());
  EXPECT_EQ(vault->read(storage::companion_devices_target).value(), "[]");
  EXPECT_EQ(store.save_paired_devices({"short"}).error(), "The saved companion credentials are invalid or too large.");
  EXPECT_EQ(vault->read(storage::companion_devices_target).value(), "[]");
  ASSERT_TRUE(store.clear_paired_devices().has_value());
  EXPECT_EQ(vault->read(storage::companion_devices_target).value(), std::nullopt);
}

TEST_F(CompanionSecretStoreTest, IdentityLimits) {
  EXPECT_TRUE(store.save_tls_identity(std::string(2'048, 'x')).has_value());
  EXPECT_EQ(store.load_tls_identity().value(), std::string(2'048, 'x'));
  EXPECT_EQ(store.save_tls_identity(std::string(2'049, 'y')).error(),
            "Windows could not save the companion TLS identity.");
  EXPECT_EQ(store.load_tls_identity().value(), std::string(2'048, 'x'));
  ASSERT_TRUE(vault->write(storage::companion_tls_target, std::string(2'401, 'z')));
  EXPECT_EQ(store.load_tls_identity().error(), "Windows could not read the companion TLS identity.");
}

}  // namespace
}  // namespace brindlemoor::companion
