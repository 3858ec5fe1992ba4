#include "connectors/google/google_sign_in.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>

#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_tokens.hpp"
#include "fixtures/raw_http.hpp"

namespace brindlemoor::connectors {
namespace {

using std::chrono::seconds;

constexpr std::string_view sign_in_state = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg";

struct Redirect {
  std::expected<GoogleCallback, std::string> outcome;
  testing::RawAnswer page;
  std::uint16_t port = 0;
};

// Waits on a fresh listener while one request with `target` arrives.
Redirect redirect_to(const GoogleSignInProfile& profile, const std::string& target) {
  auto listener = platform::bind_loopback_listener();
  EXPECT_TRUE(listener);
  auto waiting = std::async(std::launch::async,
                            [&] { return wait_for_google_callback(*listener, sign_in_state, profile, seconds{60}); });
  testing::RawRequest request;
  request.target = target;
  auto page = testing::raw_exchange(listener->port, request);
  return {waiting.get(), std::move(page), listener->port};
}

TEST(GoogleSignIn, OnlyTheFirstRedirectWithTheStateAndAUsableCodeIsAccepted) {
  const auto gmail = gmail_sign_in_profile();
  const std::string good = "/?state=" + std::string(sign_in_state) + "&code=4/abc";
  const std::string rejected(gmail.texts.rejected);
  struct Case {
    std::string target;
    std::string outcome;  // the code, or the failure sentence
  };
  const Case cases[] = {
      {good, "4/abc"},
      // Any path is Gmail's callback; the first pair of a name counts.
      {"/favicon.ico?state=" + std::string(sign_in_state) + "&code=x&code=y&state=wrong", "x"},
      {"/?state=" + std::string(sign_in_state.substr(1)) + "&code=4/abc", rejected},
      {"/?state=" + std::string(sign_in_state.substr(0, sign_in_state.size() - 1)) + "A&code=4/abc", rejected},
      {"/?state=" + std::string(sign_in_state) + "&error=access_denied", rejected},
      {"/?code=4/abc", rejected},
      {"/favicon.ico", rejected},
      {"/?state=" + std::string(sign_in_state) + "&code=" + std::string(4097, 'c'), rejected},
      {"/?state=" + std::string(sign_in_state) + "&code=%0A", rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 120));
    const auto redirect = redirect_to(gmail, c.target);
    const bool accepted = redirect.outcome.has_value();
    EXPECT_EQ(accepted ? redirect.outcome->code : redirect.outcome.error(), c.outcome);
    EXPECT_EQ(redirect.page.status, accepted ? 200 : 400);
    EXPECT_EQ(redirect.page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(redirect.page.body, accepted ? gmail.accepted_page.body : gmail.rejected_page.body);
    if (accepted) {
      EXPECT_EQ(redirect.outcome->redirect_uri, "http://127.0.0.1:" + std::to_string(redirect.port) + "/");
    }
  }
}

TEST(GoogleSignIn, AProfileThatWantsTheRootPathRefusesAnyOther) {
  auto profile = gmail_sign_in_profile();
  profile.callback_path_must_be_root = true;
  profile.code_limit = 2048;
  EXPECT_FALSE(redirect_to(profile, "/callback?state=" + std::string(sign_in_state) + "&code=c").outcome);
  EXPECT_FALSE(redirect_to(profile, "/?state=" + std::string(sign_in_state) + "&code=" + std::string(2049, 'c'))
                   .outcome);
  EXPECT_TRUE(redirect_to(profile, "/?state=" + std::string(sign_in_state) + "&code=c").outcome);
}

TEST(GoogleSignIn, NoRedirectBeforeTheDeadlineTimesOut) {
  const auto gmail = gmail_sign_in_profile();
  auto listener = platform::bind_loopback_listener();
  ASSERT_TRUE(listener);
  const auto outcome = wait_for_google_callback(*listener, sign_in_state, gmail, std::chrono::milliseconds{300});
  EXPECT_EQ(outcome.error(), gmail.texts.timed_out);
}

TEST(GoogleSignIn, TheClientIsTypedCompiledInOrStoredAndTheSecretIsKeptAsTyped) {
  const GoogleClient stored{"stored.example", "stored-secret"};
  struct Case {
    std::string typed_id;
    std::optional<std::string> typed_secret;
    std::string compiled;
    std::optional<GoogleClient> stored;
    std::string id;  // empty: no client id
    std::optional<std::string> secret;
  };
  const Case cases[] = {
      {"  typed.example\t", " s e c ", "compiled", stored, "typed.example", " s e c "},
      {"", std::nullopt, "compiled", stored, "compiled", "stored-secret"},
      {" ", "  ", "", stored, "stored.example", "stored-secret"},
      {"", std::nullopt, "", std::nullopt, "", std::nullopt},
      {"typed", std::nullopt, "", std::nullopt, "typed", std::nullopt},
      {"ïd", std::nullopt, "compiled", stored, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed_id);
    const auto chosen = choose_google_client(c.typed_id, c.typed_secret, c.compiled, c.stored);
    if (c.id.empty()) {
      EXPECT_EQ(chosen.error(), GoogleClientFailure::no_client_id);
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, c.id);
    EXPECT_EQ(chosen->secret, c.secret);
  }
  EXPECT_EQ(choose_google_client("id", "a\nb", "", std::nullopt).error(), GoogleClientFailure::invalid_secret);
}

TEST(GoogleSignIn, YouTubeAsksForExactlyItsScopesAndNamesNoAudience) {
  const AuthorizationValues values{"cid", "http://127.0.0.1:5/", "a b", "challenge", "st"};
  std::vector<std::string> names;
  for (const auto& [name, value] : youtube_authorization_query(values)) names.push_back(name + "=" + value);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id=cid", "redirect_uri=http://127.0.0.1:5/", "response_type=code",
                                             "scope=a b", "access_type=offline", "prompt=consent",
                                             "include_granted_scopes=false", "code_challenge=challenge",
                                             "code_challenge_method=S256", "state=st"}));
  EXPECT_EQ(google_code_exchange_body({"c", std::nullopt}, "co de", "v", "http://127.0.0.1:5/"),
            "client_id=c&code=co+de&code_verifier=v&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%"
            "3A5%2F");
  EXPECT_TRUE(google_code_exchange_body({"c", "s"}, "x", "v", "r").ends_with("&client_secret=s"));
}

TEST(GoogleTokens, ReadsGooglesTokenReplyStrictly) {
  struct Case {
    std::string body;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"access_token":"a","expires_in":3599,"refresh_token":"r","scope":"s","token_type":"Bearer"})", true},
      {R"({"access_token":"a","expires_in":null})", true},
      {R"({"access_token":"a","expires_in":-1})", false},
      {R"({"access_token":"a","expires_in":1.5})", false},
      {R"({"access_token":"a","access_token":"b"})", false},
      {R"({"access_token":5})", false},
      {R"({"refresh_token":"r"})", false},
      {R"(["access_token"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_gmail_token_response(c.body).has_value(), c.decodes) << c.body;
  const auto reply = decode_gmail_token_response(R"({"access_token":"a","expires_in":10,"refresh_token":"r"})");
  EXPECT_EQ(reply->expires_in, 10U);
  EXPECT_EQ(reply->refresh_token, "r");
  const auto youtube = decode_youtube_token_response(nlohmann::json::parse(R"({"access_token":"a","scope":"x y"})"));
  EXPECT_EQ(youtube->scope, "x y");
  EXPECT_FALSE(decode_youtube_token_response(nlohmann::json::parse(R"({"access_token":"a","scope":1})")));
}

TEST(GoogleTokens, AGmailTokenIsRenewedThirtySecondsBeforeGooglesExpiry) {
  const auto now = std::chrono::steady_clock::now();
  const std::pair<std::optional<std::uint64_t>, std::int64_t> cases[] = {
      {10, 30}, {100'000, 86'370}, {std::nullopt, 3'570}, {3'600, 3'570}};
  for (const auto& [expires_in, seconds_left] : cases) {
    EXPECT_EQ(gmail_token_expiry(now, expires_in) - now, std::chrono::seconds(seconds_left));
  }
}

TEST(GooglePermissionPacks, EachPackAsksForItsScopesAndARecordWritesBackAsItReads) {
  EXPECT_EQ(gmail_scopes_for_pack("drafts"),
            (std::vector<std::string>{"https://www.googleapis.com/auth/gmail.readonly",
                                      "https://www.googleapis.com/auth/gmail.compose"}));
  EXPECT_EQ(gmail_scopes_for_pack("read")->size(), 1U);
  EXPECT_FALSE(gmail_scopes_for_pack("Read"));
  EXPECT_FALSE(gmail_scopes_for_pack("send"));
  EXPECT_EQ(
      youtube_scopes_for_pack("manage"),
      (std::vector<std::string>{
          "https://www.googleapis.com/auth/youtube.force-ssl", "https://www.googleapis.com/auth/youtube.readonly",
          "https://www.googleapis.com/auth/youtube.upload", "https://www.googleapis.com/auth/yt-analytics.readonly"}));
  EXPECT_EQ(youtube_scopes_for_pack("revenue")->at(1),
            "https://www.googleapis.com/auth/yt-analytics-monetary.readonly");
  EXPECT_EQ(youtube_scopes_for_pack("analytics")->size(), 2U);

  EXPECT_EQ(serialize_gmail_credential({"c", std::nullopt, "r", {"s"}, ""}),
            R"({"client_id":"c","refresh_token":"r","scopes":["s"],"email_address":""})");
  EXPECT_EQ(serialize_youtube_credential({"c", "x", "r", {}}),
            R"({"client_id":"c","client_secret":"x","refresh_token":"r","scopes":[]})");
  EXPECT_FALSE(serialize_gmail_credential({"c", std::nullopt, "r", {"s"}, "\xff"}));
}

}  // namespace
}  // namespace brindlemoor::connectors
