#include "product_auth_test_support.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::account::test {
namespace {

class AccountSession : public ProductAccountTest {
 protected:
  // A real session, its expiry then set as the test needs it.
  StoredTokens sign_in(std::optional<std::int64_t> expires_at = std::nullopt) {
    EXPECT_EQ(call(login_command, {{"mode", "login"}}), signed_in());
    auto tokens = *stored();
    if (expires_at) {
      tokens.expires_at = *expires_at;
      store(tokens);
    }
    return tokens;
  }

  static json good_feedback() {
    return {{"category", "bug"},
            {"subject", "  Crash on start  "},
            {"message", "It crashed\n\twhen I opened it."},
            {"submissionId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}};
  }
};

TEST_F(AccountSession, TokensAreRenewedWhenTheyExpireWithinTwoMinutes) {
  sign_in();
  // 121 seconds left: used as they are (a second passing during the call
  // would make it 120, so such a run is tried again). That call may have
  // renewed the tokens, and the provider refuses a refresh token once it was
  // used: each attempt starts from the tokens stored now.
  bool checked = false;
  for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
    const auto current = stored();
    ASSERT_TRUE(current);
    const auto before = support::unix_time_now_secs();
    store(StoredTokens{current->access_token, current->refresh_token, current->id_token, before + 121});
    const auto mark = log_mark();
    EXPECT_EQ(call(status_command), signed_in());
    if (support::unix_time_now_secs() != before) continue;
    checked = true;
    EXPECT_EQ(realm().count(mark, "/token", "refresh_token"), 0U);
    EXPECT_EQ(stored()->access_token, current->access_token);
  }
  EXPECT_TRUE(checked);

  const auto current = stored();
  ASSERT_TRUE(current);
  store(StoredTokens{current->access_token, current->refresh_token, current->id_token,
                     support::unix_time_now_secs() + 120});
  const auto mark = log_mark();
  EXPECT_EQ(call(status_command), signed_in());
  EXPECT_EQ(realm().count(mark, "/token", "refresh_token"), 1U);
  const auto renewed = stored();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->access_token, current->access_token);
  EXPECT_GT(renewed->expires_at, support::unix_time_now_secs() + 3000);
}

TEST_F(AccountSession, ARefusedRefreshEndsTheSession) {
  auto tokens = sign_in(support::unix_time_now_secs());
  tokens.refresh_token = "not-a-refresh-token";
  store(tokens);
  EXPECT_EQ(call(status_command), status_with(false, "Your Brindlemoor session expired. Sign in again."));
  EXPECT_FALSE(stored());
  EXPECT_EQ(call(status_command), status_with(false, nullptr));
}

TEST_F(AccountSession, AnUnreachableServiceKeepsTheSession) {
  configure({.issuer = "https://localhost:1/realms/brindlemoor", .account_url = site_.origin()});
  store(StoredTokens{"access", "refresh", std::nullopt, support::unix_time_now_secs()});
  EXPECT_EQ(call(status_command), status_with(true, "Brindlemoor could not reach the account service."));
  EXPECT_TRUE(stored());
}

TEST_F(AccountSession, OpeningTheSiteWithoutASessionSendsNothing) {
  EXPECT_EQ(fixture_.failure(open_command, json::object()),
            failure("AUTH_SESSION_EXPIRED", "Your Brindlemoor session expired. Sign in again."));
  EXPECT_TRUE(site_.requests().empty());
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(AccountSession, TheSiteOpensSignedInOnItsOwnOrigin) {
  const auto tokens = sign_in();
  EXPECT_EQ(call(open_command), json(nullptr));
  ASSERT_EQ(site_.requests().size(), 1U);
  EXPECT_EQ(site_.requests()[0].authorization, "Bearer " + tokens.access_token);
  EXPECT_EQ(browser_->opened().back(), site_.origin() + "/account?handoff=1");

  // Another host, or the same host with another scheme or port, is refused.
  for (const std::string url : {"https://elsewhere.test/account", "http://localhost/account",
                                "https://localhost:1/account", "//elsewhere.test/x"}) {
    site_.set_handoff_body(json{{"url", url}}.dump());
    EXPECT_EQ(fixture_.failure(open_command, json::object()),
              failure("AUTH_INVALID_RESPONSE", "Brindlemoor returned an invalid authentication response."))
        << url;
  }
  site_.set_handoff_body(R"({"error":"no"})");
  EXPECT_EQ(fixture_.failure(open_command, json::object())["code"], "AUTH_INVALID_RESPONSE");
  EXPECT_EQ(browser_->opened().size(), 2U);
}

TEST_F(AccountSession, AHandOffRefusedTwiceRenewsOnceAndRetriesOnce) {
  sign_in();
  site_.queue_handoff_statuses({401, 401});
  const auto mark = log_mark();
  EXPECT_EQ(fixture_.failure(open_command, json::object()),
            failure("AUTH_INVALID_RESPONSE", "Brindlemoor returned an invalid authentication response."));
  EXPECT_EQ(realm().count(mark, "/token", "refresh_token"), 1U);
  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_NE(requests[0].authorization, requests[1].authorization);
  EXPECT_EQ(requests[1].authorization, "Bearer " + stored()->access_token);
}

TEST_F(AccountSession, FeedbackThatBreaksARuleIsRefusedBeforeAnythingIsSent) {
  const std::vector<std::pair<std::string, json>> cases{
      {"subject", "  ab  "},
      {"subject", std::string(121, 's')},
      {"subject", "tab\there"},
      {"message", "carriage\r\nreturn here"},
      {"message", "too short"},
      {"category", "Bug"},
      {"category", " bug"},
      {"submissionId", "0f8fad5bd9cb469fa16570867728950e"},
      {"submissionId", "{0f8fad5b-d9cb-469f-a165-70867728950e}"},
      {"submissionId", "0f8fad5b-d9cb-169f-a165-70867728950e"},
  };
  for (const auto& [key, value] : cases) {
    json request = good_feedback();
    request[key] = value;
    EXPECT_EQ(fixture_.failure(feedback_command, request),
              failure("INVALID_ARGUMENT", "The integration request is invalid."))
        << key << " " << value;
  }
  EXPECT_TRUE(site_.requests().empty());
  // Without a session nothing is posted either.
  EXPECT_EQ(fixture_.failure(feedback_command, good_feedback())["code"], "AUTH_SESSION_EXPIRED");
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(AccountSession, FeedbackRefusedOnceIsPostedAgainWithRenewedTokens) {
  sign_in();
  site_.queue_feedback_statuses({401});
  json request = good_feedback();
  request["message"] = std::string(5000, 'x');
  EXPECT_EQ(call(feedback_command, request), json(nullptr));
  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[1].body,
            R"({"category":"bug","message":")" + std::string(5000, 'x') +
                R"(","subject":"Crash on start","submissionId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
  EXPECT_EQ(requests[1].content_type, "application/json");
  EXPECT_EQ(requests[1].authorization, "Bearer " + stored()->access_token);
  EXPECT_NE(requests[0].authorization, requests[1].authorization);

  site_.queue_feedback_statuses({500});
  EXPECT_EQ(fixture_.failure(feedback_command, good_feedback()),
            failure("FEEDBACK_FAILED", "Brindlemoor could not send this feedback. Please try again."));
  site_.queue_feedback_statuses({401, 401});
  EXPECT_EQ(fixture_.failure(feedback_command, good_feedback())["code"], "AUTH_SESSION_EXPIRED");
}

TEST_F(AccountSession, WithoutAReachableSiteNothingIsSentThere) {
  const StoredTokens lasting{"access", "refresh", std::nullopt, support::unix_time_now_secs() + 3600};
  configure({.issuer = realm().issuer(), .account_url = std::nullopt});
  store(lasting);
  EXPECT_EQ(fixture_.failure(feedback_command, good_feedback()),
            failure("FEEDBACK_NOT_CONFIGURED", "Feedback delivery is not configured."));
  EXPECT_EQ(fixture_.failure(open_command, json::object())["code"], "AUTH_NOT_CONFIGURED");
  configure({.issuer = realm().issuer(), .account_url = "https://localhost:1"});
  EXPECT_EQ(fixture_.failure(feedback_command, good_feedback()),
            failure("FEEDBACK_NETWORK", "Brindlemoor could not reach the feedback service."));
  EXPECT_EQ(fixture_.failure(open_command, json::object())["code"], "AUTH_NETWORK");
  EXPECT_TRUE(site_.requests().empty());
}

}  // namespace
}  // namespace brindlemoor::account::test
