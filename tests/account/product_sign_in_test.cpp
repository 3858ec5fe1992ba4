#include "account/product/account_status.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "product_auth_test_support.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::account::test {
namespace {

// The decoded value of the first query pair `key` of an address.
std::optional<std::string> query_value(std::string_view url, std::string_view key) {
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == key) {
      std::string value(pair.substr(equals + 1));
      for (char& c : value) c = c == '+' ? ' ' : c;
      return support::percent_decode(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

using ProductSignIn = ProductAccountTest;

TEST_F(ProductSignIn, WithoutConfigurationTheStatusSaysSignInIsNotSetUp) {
  configure({});
  EXPECT_EQ(
      call(status_command).dump(),
      R"({"authenticated":false,"configured":false,"message":"Connect the Brindlemoor account service settings to enable sign-in.","user":null})");
  // An issuer that is not https counts as none.
  configure({.issuer = "http://localhost:1/realms/brindlemoor", .account_url = std::nullopt});
  EXPECT_EQ(call(login_command, {{"mode", "login"}}).dump(), serialize_account_status(unknown_account_status()).dump());
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(ProductSignIn, SignsInThroughTheBrowserAndKeepsTheTokensOnlyInTheCredentialStore) {
  const auto mark = log_mark();
  EXPECT_EQ(call(login_command, {{"mode", "login"}}), signed_in());

  const auto opened = browser_->opened();
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_TRUE(opened[0].starts_with(realm().issuer() + "/auth?client_id=brindlemoor-desktop&redirect_uri="));
  EXPECT_EQ(query_value(opened[0], "scope"), "openid profile email offline_access");
  EXPECT_EQ(query_value(opened[0], "code_challenge_method"), "S256");
  EXPECT_EQ(query_value(opened[0], "prompt"), std::nullopt);
  EXPECT_EQ(query_value(opened[0], "state")->size(), 43U);

  // The page the browser is left on.
  // The browser reads the page to its end after the login has answered.
  ASSERT_TRUE(testing::eventually([&] { return browser_->callback_pages().size() == 1; }));
  const auto pages = browser_->callback_pages();
  EXPECT_EQ(pages[0].status, 200);
  const auto names = pages[0].header_names();
  const std::vector<std::string> page_headers(names.begin(), names.begin() + std::min<std::size_t>(5, names.size()));
  EXPECT_EQ(page_headers, (std::vector<std::string>{"content-type", "cache-control", "referrer-policy",
                                                    "x-content-type-options", "content-security-policy"}));
  EXPECT_EQ(pages[0].header("content-security-policy"),
            "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; frame-ancestors 'none'; "
            "form-action 'none'");
  EXPECT_NE(pages[0].body.find("Your browser sign-in has been received."), std::string::npos);

  EXPECT_EQ(realm().count(mark, "/token", "authorization_code"), 1U);
  const auto tokens = stored();
  ASSERT_TRUE(tokens);
  EXPECT_FALSE(tokens->refresh_token.empty());
  EXPECT_EQ(data_folder_bytes().find(tokens->access_token), std::string::npos);
  EXPECT_EQ(data_folder_bytes().find(tokens->refresh_token), std::string::npos);

  EXPECT_EQ(call(status_command), signed_in());
  EXPECT_EQ(call(logout_command), status_with(false, nullptr));
  EXPECT_EQ(realm().count(mark, "/token/revocation"), 1U);
  EXPECT_FALSE(stored());
}

TEST_F(ProductSignIn, RegisteringAsksForTheSignUpPage) {
  const auto mark = log_mark();
  EXPECT_EQ(call(login_command, {{"mode", "register"}}), signed_in());
  ASSERT_EQ(browser_->opened().size(), 1U);
  EXPECT_EQ(query_value(browser_->opened()[0], "prompt"), "create");
  const auto records = realm().log();
  const bool asked = std::any_of(
      records.begin() + static_cast<std::ptrdiff_t>(mark), records.end(),
      [](const json& record) { return record["path"] == "/auth" && record["query"].value("prompt", "") == "create"; });
  EXPECT_TRUE(asked);
}

TEST_F(ProductSignIn, AModeOtherThanLoginOrRegisterIsRefusedBeforeTheBrowserOpens) {
  for (const auto* mode : {"Login", "", "REGISTER"}) {
    EXPECT_EQ(fixture_.failure(login_command, {{"mode", mode}}),
              failure("INVALID_ARGUMENT", "The integration request is invalid."))
        << mode;
  }
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(ProductSignIn, TokensTooLongForOneChunkAreStoredInTwoAndTheNextSignInDropsTheOldGeneration) {
  // Token JSON of 2049 bytes: the second chunk holds one byte.
  StoredTokens big{.access_token = "", .refresh_token = "r", .id_token = std::nullopt, .expires_at = 1};
  big.access_token.assign(2049 - serialize_stored_tokens(big).size(), 'a');
  ASSERT_EQ(serialize_stored_tokens(big).size(), 2049U);
  store(big);
  auto vault = platform::open_credential_vault(data_.path());
  const auto manifest = (*vault)->read(storage::product_auth_target).value();
  ASSERT_TRUE(manifest && manifest->starts_with("BMPA-CHUNKED-V1\n"));
  const std::string generation = json::parse(manifest->substr(16))["generation"];
  const auto chunk = [&](int index) {
    return (*vault)->read("Brindlemoor/ProductAuth/v1/chunk/" + generation + "/" + std::to_string(index)).value();
  };
  ASSERT_TRUE(chunk(0));
  EXPECT_EQ(chunk(0)->size(), 2048U);
  ASSERT_TRUE(chunk(1));
  EXPECT_EQ(*chunk(1), "}");
  EXPECT_FALSE(chunk(2));

  EXPECT_EQ(call(login_command, {{"mode", "login"}}), signed_in());
  EXPECT_FALSE(chunk(0));
  EXPECT_FALSE(chunk(1));
  EXPECT_NE(stored()->access_token, big.access_token);
}

TEST_F(ProductSignIn, CancellingTheWaitEndsTheSignIn) {
  browser_->follow(false);
  // Cancelling with nothing running changes nothing.
  EXPECT_EQ(call(cancel_command), json(nullptr));
  auto pending = send(login_command, {{"mode", "login"}});
  ASSERT_TRUE(testing::eventually([&] { return browser_->opened().size() == 1; }));
  const auto answered = fixture_.call(cancel_command, json{{"request", json::object()}});
  EXPECT_TRUE(answered.answered_in_dispatch);
  EXPECT_EQ(answered.value(), json(nullptr));
  EXPECT_EQ(pending.get().value(), failure("AUTH_CANCELLED", "Sign-in was cancelled."));
  EXPECT_FALSE(stored());
}

TEST_F(ProductSignIn, TwoLoginsAtOnceShareOneBrowserSignIn) {
  browser_->follow(false);
  auto first = send(login_command, {{"mode", "login"}});
  ASSERT_TRUE(testing::eventually([&] { return browser_->opened().size() == 1; }));
  auto second = send(login_command, {{"mode", "register"}});
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(services_->sign_in->mutex);
    return services_->sign_in->waiting == 1;
  }));
  browser_->walk_now(browser_->opened()[0]);
  EXPECT_EQ(first.get().value(), signed_in());
  EXPECT_EQ(second.get().value(), signed_in());
  EXPECT_EQ(browser_->opened().size(), 1U);
}

TEST_F(ProductSignIn, ARedirectToAnotherPathIsRefused) {
  browser_->rewrite_callback([](std::string target) { return "/elsewhere" + target.substr(1); });
  EXPECT_EQ(fixture_.failure(login_command, {{"mode", "login"}}),
            failure("AUTH_INVALID_CALLBACK", "The sign-in response could not be verified."));
  // The browser reads the page to its end after the login has answered.
  ASSERT_TRUE(testing::eventually([&] { return browser_->callback_pages().size() == 1; }));
  const auto pages = browser_->callback_pages();
  EXPECT_EQ(pages[0].status, 400);
  EXPECT_NE(pages[0].body.find("Brindlemoor could not verify this sign-in."), std::string::npos);
  EXPECT_NE(pages[0].body.find("We couldn\u2019t complete sign-in"), std::string::npos);
  EXPECT_FALSE(stored());
}

TEST_F(ProductSignIn, ARedirectWithoutACodeIsACancelledSignIn) {
  browser_->rewrite_callback([](std::string target) {
    const auto state_at = target.find("state=");
    const auto end = target.find('&', state_at);
    return "/?error=access_denied&" + target.substr(state_at, end - state_at);
  });
  EXPECT_EQ(fixture_.failure(login_command, {{"mode", "login"}}), failure("AUTH_CANCELLED", "Sign-in was cancelled."));
  ASSERT_TRUE(testing::eventually([&] { return browser_->callback_pages().size() == 1; }));
  EXPECT_EQ(browser_->callback_pages()[0].status, 400);
}

}  // namespace
}  // namespace brindlemoor::account::test
