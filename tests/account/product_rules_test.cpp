#include "account/product/product_auth_requests.hpp"
#include "account/product/product_http.hpp"
#include "account/product/product_oidc.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindlemoor::account::test {
namespace {

TEST(ProductUrls, OnlyPlainHttpsUrlsAreAccepted) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://id.example.test/realms/brindlemoor", true},
      {"http://id.example.test/realms/brindlemoor", false},
      {"https://user@id.example.test/", false},
      {"https://:secret@id.example.test/", false},
      {"https://id.example.test/#top", false},
      {"https://id.example.test/a\nb", false},
      {"/relative/path", false},
      {"https://id.example.test/" + std::string(2048, 'a'), false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(parse_https_url(url, false).has_value(), accepted) << url;
  EXPECT_FALSE(parse_https_url("https://id.example.test/realm?x=1", true));
  EXPECT_FALSE(parse_https_url("https://id.example.test/realm", true));
  EXPECT_TRUE(parse_https_url("https://id.example.test/realm/", true));
}

TEST(ProductUrls, TheIssuerDecidesWhetherSignInIsConfigured) {
  const auto base = issuer_base_url("https://id.example.test/realms/brindlemoor///");
  ASSERT_TRUE(base);
  EXPECT_EQ(platform::serialize_web_url(*base), "https://id.example.test/realms/brindlemoor/");
  for (const char* issuer : {"https://id.example.test/realms/brindlemoor?x=1", "https://id.example.test/r#f",
                             "https://me@id.example.test/r", "http://id.example.test/r"}) {
    EXPECT_FALSE(is_product_sign_in_configured(
        {.client_id = "brindlemoor-desktop", .issuer = issuer, .account_url = std::nullopt}))
        << issuer;
  }
  EXPECT_FALSE(is_product_sign_in_configured(
      {.client_id = std::string(257, 'c'), .issuer = "https://id.example.test/r", .account_url = std::nullopt}));
  EXPECT_EQ(normalize_product_config_value("  https://site.example.test//  "), "https://site.example.test");
  EXPECT_EQ(normalize_product_config_value(" / "), std::nullopt);
}

TEST(ProductUrls, HandOffAddressesResolveAgainstTheSiteAndKeepToItsOrigin) {
  const auto site = *parse_https_url("https://site.example.test", false);
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/welcome?x=1", "https://site.example.test/welcome?x=1"},
      {"welcome", "https://site.example.test/welcome"},
      {"https://site.example.test:443/a", "https://site.example.test/a"},
      {"https://other.example.test/a", std::nullopt},
      {"http://site.example.test/a", std::nullopt},
      {"https://site.example.test:8443/a", std::nullopt},
      {"//other.example.test/a", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
  };
  for (const auto& [reference, expected] : cases) {
    const auto resolved = resolve_url_reference(site, reference);
    ASSERT_TRUE(resolved) << reference;
    if (expected) {
      EXPECT_TRUE(same_url_origin(*resolved, site)) << reference;
      EXPECT_EQ(platform::serialize_web_url(*resolved), *expected);
    } else {
      EXPECT_FALSE(same_url_origin(*resolved, site)) << reference;
    }
  }
}

TEST(ProductTokenExpiry, KeepsThirtySecondsInHandAndNeverLessThanThirty) {
  constexpr std::int64_t now = 1000;
  EXPECT_EQ(product_token_expiry(now, 3600), now + 3570);
  EXPECT_EQ(product_token_expiry(now, 40), now + 30);
  EXPECT_EQ(product_token_expiry(now, 0), now + 30);
  EXPECT_EQ(product_token_expiry(now, -5), now + 30);
  EXPECT_EQ(product_token_expiry(now, std::numeric_limits<std::int64_t>::min()), now + 30);
}

TEST(FeedbackRules, CountCharactersAndTrimTheTexts) {
  const SubmitFeedbackRequest good{.category = "general",
                                   .message = "  ten chars!  ",
                                   .subject = " abc ",
                                   .submission_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"};
  const auto checked = checked_feedback(good);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->subject, "abc");
  EXPECT_EQ(checked->message, "ten chars!");
  EXPECT_EQ(checked->submission_id, good.submission_id);

  const auto with = [&](auto change) {
    SubmitFeedbackRequest request = good;
    change(request);
    return checked_feedback(request).has_value();
  };
  std::string two_byte_letters;
  for (int i = 0; i < 5000; ++i) two_byte_letters += "\u00e9";
  EXPECT_TRUE(with([&](auto& r) { r.message = two_byte_letters; }));
  EXPECT_FALSE(with([&](auto& r) { r.message = two_byte_letters + "\u00e9"; }));
  EXPECT_FALSE(with([](auto& r) { r.message = "nine char"; }));
  EXPECT_TRUE(with([](auto& r) { r.subject = std::string(120, 's'); }));
  EXPECT_FALSE(with([](auto& r) { r.subject = "control \u0085 char"; }));
  EXPECT_FALSE(with([](auto& r) { r.message = "a message \u007f here"; }));
  EXPECT_FALSE(with([](auto& r) { r.submission_id = "0f8fad5b-d9cb-469f-c165-70867728950e"; }));
  EXPECT_EQ(
      feedback_body(*checked),
      R"({"category":"general","message":"ten chars!","subject":"abc","submissionId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
}

}  // namespace
}  // namespace brindlemoor::account::test
