#include "connectors/youtube/youtube_sign_in.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>

#include "fixtures/raw_http.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view sign_in_state = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg";

struct Redirect {
  std::expected<GoogleCallback, std::string> outcome;
  testing::RawAnswer page;
};

Redirect youtube_redirect_to(const std::string& target) {
  auto listener = platform::bind_loopback_listener();
  EXPECT_TRUE(listener);
  const auto profile = youtube_sign_in_profile();
  auto waiting = std::async(std::launch::async, [&] {
    return wait_for_google_callback(*listener, sign_in_state, profile, std::chrono::seconds{60});
  });
  testing::RawRequest request;
  request.target = target;
  auto page = testing::raw_exchange(listener->port, request);
  return {waiting.get(), std::move(page)};
}

TEST(YoutubeSignIn, OnlyTheRootPathWithTheStateAndACodeIsAcceptedAndBothPagesCarryTheFiveHeaders) {
  const std::vector<std::string> headers{"content-type", "cache-control", "referrer-policy", "x-content-type-options",
                                         "content-security-policy"};
  const std::string state(sign_in_state);
  struct Case {
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {"/?state=" + state + "&code=4/abc", true},
      {"/callback?state=" + state + "&code=4/abc", false},
      {"/?state=" + state + "&code=" + std::string(2049, 'c') + "&code=4/abc", false},
      {"/?state=" + state + "&error=access_denied", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 80));
    const auto redirect = youtube_redirect_to(c.target);
    EXPECT_EQ(redirect.outcome.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(redirect.outcome.error(), "The YouTube sign-in was cancelled or could not be verified.");
    }
    EXPECT_EQ(redirect.page.status, c.accepted ? 200 : 400);
    auto names = redirect.page.header_names();
    for (auto& name : names) {
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    // The HTTP layer may add its own framing headers after the page's.
    ASSERT_GE(names.size(), headers.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), headers);
    EXPECT_EQ(redirect.page.header("content-security-policy"),
              "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'");
    EXPECT_EQ(redirect.page.body, youtube_callback_page(c.accepted));
  }
}

TEST(YoutubeSignIn, TheResultPageIsOneLineWithTitleMessageAndAccent) {
  const std::string failed = youtube_callback_page(false);
  EXPECT_EQ(failed.find('\n'), std::string::npos);
  EXPECT_TRUE(
      failed.starts_with("<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\">"
                         "<title>YouTube connection failed</title><style>"));
  EXPECT_TRUE(
      failed.ends_with("b{color:#ff6b6b;font-size:22px}p{color:#a9b2ae}</style><main><b>YouTube connection failed</b>"
                       "<p>Return to Brindlemoor and try again.</p></main>"));
  EXPECT_NE(youtube_callback_page(true).find("<p>Return to Brindlemoor to finish selecting the channel.</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::connectors
