#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "platform/credentials/memory_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view connection_id = "6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50";
constexpr std::string_view store_failure = "Brindlemoor could not access secure credential storage.";

// What a loader made of one stored text: "none", "record" or the failure sentence.
template <class Load>
std::string outcome(Load load, std::optional<std::string> stored) {
  platform::MemoryCredentialVault vault;
  if (stored) {
    EXPECT_TRUE(storage::write_credential_string(vault, connection_id, *stored)) << *stored;
  }
  auto loaded = load(vault, connection_id);
  if (!loaded) return loaded.error();
  return *loaded ? "record" : "none";
}

struct StoredCase {
  std::optional<std::string> stored;
  std::string_view expected;
};

TEST(StoredCredentials, GmailRecordsLoadOnlyWhenEveryMemberChecks) {
  const std::string invalid(invalid_gmail_credential);
  const std::string base = R"("client_id":"id","refresh_token":"rt","scopes":["s"])";
  const StoredCase cases[] = {
      {std::nullopt, "none"},
      {"{" + base + "}", "record"},
      {"{" + base + R"(,"client_secret":null,"email_address":"a@b.c","extra":1})", "record"},
      {"{" + base + R"(,"client_secret":""})", invalid},
      {"{" + base + R"(,"email_address":null})", invalid},
      {"{" + base + R"(,"email_address":")" + std::string(321, 'a') + "\"}", invalid},
      {"{" + base + R"(,"email_address":"a\nb"})", invalid},
      {R"({"client_id":"id","refresh_token":"r\tt","scopes":["1","2","3","4","5","6","7","8"]})", "record"},
      {R"({"client_id":"id","refresh_token":"rt","scopes":[]})", invalid},
      {R"({"client_id":"id","refresh_token":"rt","scopes":["1","2","3","4","5","6","7","8","9"]})", invalid},
      {R"({"client_id":"ïd","refresh_token":"rt","scopes":["s"]})", invalid},
      {R"({"client_id":"id","refresh_token":")" + std::string(1025, 't') + R"(","scopes":["s"]})", invalid},
      {"{" + base + R"(,"refresh_token":"again"})", invalid},
      {"{}", invalid},
      {"[]", invalid},
      {"not json", invalid},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(outcome(load_gmail_credential, stored), expected) << stored.value_or("(nothing)");
  }
}

TEST(StoredCredentials, YouTubeRecordsAllowNoScopesButNotSeventeen) {
  const std::string invalid(invalid_youtube_credential);
  std::string seventeen = R"("a")";
  for (int i = 1; i < 17; ++i) seventeen += R"(,"a")";
  const StoredCase cases[] = {
      {std::nullopt, "none"},
      {R"({"client_id":"id","refresh_token":"rt","scopes":[]})", "record"},
      {R"({"client_id":"id","refresh_token":"rt","scopes":[)" + seventeen + "]}", invalid},
      {"{}", invalid},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(outcome(load_youtube_credential, stored), expected) << stored.value_or("(nothing)");
  }
}

TEST(StoredCredentials, PluginOAuthRecordsNeedSafeEndpoints) {
  const std::string invalid(invalid_plugin_oauth_credential);
  const std::string base =
      R"("client_id":"c","access_token":"a","token_endpoint":"https://auth.example.com/token","expires_at":1)";
  const StoredCase cases[] = {
      {std::nullopt, "none"},
      {"{" + base + R"(,"endpoint":"https://mcp.example.com/mcp"})", "record"},
      {"{" + base + R"(,"endpoint":"https://mcp.example.com/mcp","revocation_endpoint":"https://a.example.com/r"})",
       "record"},
      {"{" + base + R"(,"endpoint":"https://10.0.0.5/mcp"})", invalid},
      {"{" + base + R"(,"endpoint":"https://mcp.example.com/mcp","revocation_endpoint":"http://a.example.com/r"})",
       invalid},
      {"{" + base + "}", invalid},
      {"{}", invalid},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(outcome(load_plugin_oauth_credential, stored), expected) << stored.value_or("(nothing)");
  }
}

TEST(StoredCredentials, AnIdThatIsNoUuidIsAStoreFailure) {
  platform::MemoryCredentialVault vault;
  const auto loaded = load_gmail_credential(vault, "not-a-uuid");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), store_failure);
}

TEST(CredentialText, OAuthTextIsAsciiAndPluginTextMayNotBe) {
  EXPECT_TRUE(is_valid_oauth_text("a\tb", 3));
  EXPECT_FALSE(is_valid_oauth_text("abcd", 3));
  EXPECT_FALSE(is_valid_oauth_text(" \t ", 8));
  EXPECT_FALSE(is_valid_oauth_text("é", 8));
  EXPECT_TRUE(is_valid_plugin_text("é", 8));
  for (const std::string_view split : {std::string_view("a\0b", 3), std::string_view("a\rb"), std::string_view("a\nb")}) {
    EXPECT_FALSE(is_valid_oauth_text(split, 8));
    EXPECT_FALSE(is_valid_plugin_text(split, 8));
  }
}

TEST(PermissionPacks, AreExactLowerCaseWords) {
  EXPECT_TRUE(parse_gmail_permission_pack("read"));
  EXPECT_TRUE(parse_gmail_permission_pack("drafts"));
  EXPECT_FALSE(parse_gmail_permission_pack("Read"));
  EXPECT_FALSE(parse_gmail_permission_pack("upload"));
  for (const std::string_view pack : {"upload", "manage", "revenue", "analytics"}) {
    EXPECT_TRUE(parse_youtube_permission_pack(pack)) << pack;
  }
  EXPECT_FALSE(parse_youtube_permission_pack("Upload"));
  EXPECT_FALSE(parse_youtube_permission_pack("read"));
}

}  // namespace
}  // namespace brindlemoor::connectors
