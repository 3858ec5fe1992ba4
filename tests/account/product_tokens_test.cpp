#include "account/product/product_tokens.hpp"

#include "support/encoding/sha256.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace brindlemoor::account::test {
namespace {

using nlohmann::json;

constexpr std::string_view main_target = "Brindlemoor/ProductAuth/v1";
constexpr std::string_view generation = "0123456789abcdef0123456789ABCDEF";

// A store whose targets a test can list and whose writes can be made to fail.
class ListedVault final : public platform::CredentialVault {
 public:
  platform::CredentialVaultResult<std::optional<std::string>> read(std::string_view target) override {
    std::lock_guard lock(mutex);
    const auto found = credentials.find(std::string(target));
    if (found == credentials.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  platform::CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) override {
    std::lock_guard lock(mutex);
    if (fail_writes_to && target == *fail_writes_to) return std::unexpected(platform::CredentialVaultError{});
    credentials[std::string(target)] = std::string(bytes);
    return {};
  }
  platform::CredentialVaultResult<void> remove(std::string_view target) override {
    std::lock_guard lock(mutex);
    credentials.erase(std::string(target));
    return {};
  }
  std::vector<std::string> chunk_targets() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : credentials) {
      if (name != main_target) names.push_back(name);
    }
    return names;
  }

  std::mutex mutex;
  std::map<std::string, std::string> credentials;
  std::optional<std::string> fail_writes_to;
};

// Tokens whose JSON is exactly `length` bytes.
StoredTokens tokens_of_length(std::size_t length, char fill = 'a') {
  StoredTokens tokens{.access_token = "", .refresh_token = "r", .id_token = std::nullopt, .expires_at = 1};
  tokens.access_token.assign(length - serialize_stored_tokens(tokens).size(), fill);
  return tokens;
}

std::string chunk(std::size_t index) { return *chunk_target_name(generation, index); }

nlohmann::ordered_json manifest_fields(std::string_view json_text) {
  nlohmann::ordered_json fields;
  fields["version"] = 1;
  fields["generation"] = generation;
  fields["length"] = json_text.size();
  fields["chunk_size"] = 2048;
  fields["chunks"] = (json_text.size() + 2047) / 2048;
  fields["sha256"] = support::sha256_hex(json_text);
  return fields;
}

// Writes the token JSON by hand in `generation`'s chunks with this manifest.
void write_by_hand(ListedVault& vault, std::string_view json_text, const nlohmann::ordered_json& fields) {
  for (std::size_t i = 0; i * 2048 < json_text.size(); ++i) {
    vault.credentials[chunk(i)] = std::string(json_text.substr(i * 2048, 2048));
  }
  vault.credentials[std::string(main_target)] = "BMPA-CHUNKED-V1\n" + fields.dump();
}

bool same(const StoredTokens& a, const StoredTokens& b) {
  return a.access_token == b.access_token && a.refresh_token == b.refresh_token && a.id_token == b.id_token &&
         a.expires_at == b.expires_at;
}

TEST(ProductTokens, AreWrittenInChunksUnderAFreshGenerationAndReadBack) {
  for (const std::size_t length : {2048U, 2049U, 65536U}) {
    ListedVault vault;
    const auto tokens = tokens_of_length(length);
    ASSERT_TRUE(store_product_tokens(vault, tokens));
    const auto chunks = vault.chunk_targets();
    EXPECT_EQ(chunks.size(), (length + 2047) / 2048) << length;
    const auto& main = vault.credentials.at(std::string(main_target));
    ASSERT_TRUE(main.starts_with("BMPA-CHUNKED-V1\n"));
    const auto manifest = nlohmann::ordered_json::parse(main.substr(16));
    std::vector<std::string> keys;
    for (const auto& [key, value] : manifest.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "generation", "length", "chunk_size", "chunks", "sha256"}));
    const std::string fresh = manifest["generation"];
    EXPECT_EQ(fresh.size(), 32U);
    EXPECT_EQ(vault.credentials.at(*chunk_target_name(fresh, chunks.size() - 1)).size(),
              length % 2048 == 0 ? 2048U : length % 2048);
    const auto loaded = load_product_tokens(vault);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_TRUE(same(**loaded, tokens));

    // The next write leaves only its own generation.
    ASSERT_TRUE(store_product_tokens(vault, tokens_of_length(2049, 'b')));
    for (const auto& name : vault.chunk_targets()) EXPECT_EQ(name.find(fresh), std::string::npos) << name;
    EXPECT_EQ(vault.chunk_targets().size(), 2U);
  }
}

TEST(ProductTokens, TooLongTokensAreRefusedAndTheOldOnesStayReadable) {
  ListedVault vault;
  const auto old = tokens_of_length(100);
  ASSERT_TRUE(store_product_tokens(vault, old));
  EXPECT_EQ(store_product_tokens(vault, tokens_of_length(65537)).error(), ProductAuthError::InvalidResponse);
  EXPECT_TRUE(same(**load_product_tokens(vault), old));
}

TEST(ProductTokens, AFailedWriteKeepsTheCurrentGeneration) {
  ListedVault vault;
  const auto old = tokens_of_length(3000);
  ASSERT_TRUE(store_product_tokens(vault, old));
  const auto before = vault.credentials;
  vault.fail_writes_to = std::string(main_target);
  EXPECT_EQ(store_product_tokens(vault, tokens_of_length(3000, 'z')).error(), ProductAuthError::SecureStorage);
  EXPECT_EQ(vault.credentials, before);
  EXPECT_TRUE(same(**load_product_tokens(vault), old));
}

TEST(ProductTokens, TheSingleValueFormIsReadAndReplacedByAManifest) {
  ListedVault vault;
  vault.credentials[std::string(main_target)] =
      R"({"refresh_token":"r","access_token":"a","expires_at":5,"extra":true})";
  const auto loaded = load_product_tokens(vault);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE(same(**loaded, StoredTokens{"a", "r", std::nullopt, 5}));
  ASSERT_TRUE(store_product_tokens(vault, StoredTokens{"a2", "r2", "id", 6}));
  EXPECT_TRUE(vault.credentials.at(std::string(main_target)).starts_with("BMPA-CHUNKED-V1\n"));
  EXPECT_EQ(vault.chunk_targets().size(), 1U);
  EXPECT_EQ(serialize_stored_tokens(**load_product_tokens(vault)),
            R"({"access_token":"a2","expires_at":6,"id_token":"id","refresh_token":"r2"})");
}

TEST(ProductTokens, StoredValuesThatDoNotHoldTogetherFailToLoadAndStayWhereTheyAre) {
  const std::string token_json = serialize_stored_tokens(tokens_of_length(2049));
  const auto fields = manifest_fields(token_json);
  const auto with = [&](const char* key, const nlohmann::ordered_json& value) {
    auto changed = fields;
    changed[key] = value;
    return changed;
  };
  struct Case {
    const char* what;
    std::function<void(ListedVault&)> arrange;
  };
  const std::vector<Case> cases{
      {"chunks disagree with length", [&](ListedVault& v) { write_by_hand(v, token_json, with("chunks", 1)); }},
      {"upper-case digest",
       [&](ListedVault& v) {
         std::string upper = fields["sha256"];
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         write_by_hand(v, token_json, with("sha256", upper));
       }},
      {"chunk one byte short",
       [&](ListedVault& v) {
         write_by_hand(v, token_json, fields);
         v.credentials[chunk(1)] = "";
       }},
      {"missing chunk",
       [&](ListedVault& v) {
         write_by_hand(v, token_json, fields);
         v.credentials.erase(chunk(1));
       }},
      {"digest of other bytes",
       [&](ListedVault& v) {
         write_by_hand(v, token_json, fields);
         v.credentials[chunk(0)][10] = 'x';
       }},
      {"unknown manifest key", [&](ListedVault& v) { write_by_hand(v, token_json, with("extra", 1)); }},
      {"fractional length", [&](ListedVault& v) { write_by_hand(v, token_json, with("length", 2049.0)); }},
      {"no refresh token",
       [&](ListedVault& v) { v.credentials[std::string(main_target)] = R"({"access_token":"a","expires_at":1})"; }},
      {"key given twice",
       [&](ListedVault& v) {
         v.credentials[std::string(main_target)] =
             R"({"access_token":"a","access_token":"b","expires_at":1,"refresh_token":"r"})";
       }},
  };
  for (const auto& test_case : cases) {
    ListedVault vault;
    test_case.arrange(vault);
    const auto before = vault.credentials;
    EXPECT_EQ(load_product_tokens(vault).error(), ProductAuthError::SecureStorage) << test_case.what;
    EXPECT_EQ(vault.credentials, before) << test_case.what;
  }
}

TEST(ProductTokens, SignOutClearsAManifestThatDoesNotValidateSoTheNextSignInCanBeStored) {
  const std::string token_json = serialize_stored_tokens(tokens_of_length(2049));
  auto broken = manifest_fields(token_json);
  broken["chunks"] = 1;
  ListedVault vault;
  write_by_hand(vault, token_json, broken);
  vault.credentials[chunk(31)] = "left over";
  vault.credentials["Brindlemoor/ProductAuth/v1/chunk/ffffffffffffffffffffffffffffffff/0"] = "another generation";

  // Reading and writing keep refusing it.
  EXPECT_EQ(load_product_tokens(vault).error(), ProductAuthError::SecureStorage);
  EXPECT_EQ(store_product_tokens(vault, tokens_of_length(100)).error(), ProductAuthError::SecureStorage);

  ASSERT_TRUE(delete_product_tokens(vault));
  EXPECT_EQ(vault.chunk_targets(),
            std::vector<std::string>{"Brindlemoor/ProductAuth/v1/chunk/ffffffffffffffffffffffffffffffff/0"});
  EXPECT_FALSE(vault.credentials.contains(std::string(main_target)));
  ASSERT_TRUE(store_product_tokens(vault, tokens_of_length(100)));
  EXPECT_TRUE(load_product_tokens(vault).value());

  // A marker value that names no usable generation is cleared on its own.
  vault.credentials[std::string(main_target)] = "BMPA-CHUNKED-V1\nnot json";
  ASSERT_TRUE(delete_product_tokens(vault));
  EXPECT_FALSE(vault.credentials.contains(std::string(main_target)));
}

TEST(ProductTokens, DeletingRemovesTheGenerationAndSucceedsWhenNothingIsStored) {
  ListedVault vault;
  EXPECT_TRUE(delete_product_tokens(vault));
  ASSERT_TRUE(store_product_tokens(vault, tokens_of_length(5000)));
  ASSERT_TRUE(delete_product_tokens(vault));
  EXPECT_TRUE(vault.credentials.empty());
  EXPECT_FALSE(load_product_tokens(vault).value());
}

TEST(ProductTokens, ChunkNamesExistOnlyForAGenerationOfThirtyTwoDigitsAndIndicesBelowThirtyTwo) {
  EXPECT_EQ(chunk_target_name(generation, 31), "Brindlemoor/ProductAuth/v1/chunk/" + std::string(generation) + "/31");
  EXPECT_FALSE(chunk_target_name(generation, 32));
  EXPECT_FALSE(chunk_target_name(generation.substr(1), 0));
  EXPECT_FALSE(chunk_target_name("0123456789abcdef0123456789abcdeg", 0));
}

}  // namespace
}  // namespace brindlemoor::account::test
