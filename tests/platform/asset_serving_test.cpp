#include "shell_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::platform::shell_testing {
namespace {

TEST(AssetServing, RequestPathsFindTheirAssetOrTheMainPage) {
  const MapAssets assets = sample_assets();
  struct Case {
    std::string_view target;
    std::string_view key;
  };
  const std::vector<Case> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/?token=x#top", "/index.html"},
      {"/index.html", "/index.html"},
      {"/dictation", "/dictation.html"},
      {"/dictation/", "/dictation.html"},
      {"/dict%61tion?x=1", "/dictation.html"},
      {"/dictation.html#part", "/dictation.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/nope", "/index.html"},
      {"/nope.html", "/index.html"},
      {"/Index.html", "/index.html"},  // keys match case-sensitively; this one falls back
      {"/assets/APP.js", "/index.html"},
      {"/bad%zzescape", "/index.html"},
  };
  for (const auto& [target, key] : cases) {
    auto served = serve_asset(assets, {}, target);
    ASSERT_TRUE(served) << target;
    EXPECT_EQ(served->key, key) << target;
  }
}

TEST(AssetServing, FailsWhenEvenTheMainPageIsMissing) {
  const MapAssets assets(AssetFiles{{"/assets/app.js", "x"}});
  auto served = serve_asset(assets, {}, "/some/where%20else?q");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: some/where else");
  EXPECT_EQ(serve_asset(assets, {}, "/").error(), "asset not found: index.html");
}

TEST(AssetServing, ContentTypesAndPolicyFollowTheKey) {
  const MapAssets assets = sample_assets();
  const CspDirectives policy = {{"default-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  struct Case {
    std::string_view target;
    std::string_view type;
    std::optional<std::string> csp;
  };
  const std::string page_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'sha256-abc'";
  const std::vector<Case> cases = {
      {"/", "text/html", page_policy},
      {"/dictation", "text/html", page_policy},
      {"/assets/app.js", "text/javascript", std::nullopt},
      {"/assets/style.css", "text/css", std::nullopt},
      {"/logo", "image/png", std::nullopt},  // no extension: from the content
  };
  for (const auto& c : cases) {
    auto served = serve_asset(assets, policy, c.target);
    ASSERT_TRUE(served) << c.target;
    EXPECT_EQ(served->content_type, c.type) << c.target;
    EXPECT_EQ(served->content_security_policy, c.csp) << c.target;
  }
  const std::vector<std::uint8_t> text{'h', 'i'};
  EXPECT_EQ(content_type_of("/x.mjs", text), "text/javascript");
  EXPECT_EQ(content_type_of("/x.json", text), "application/json");
  EXPECT_EQ(content_type_of("/x.svg", text), "image/svg+xml");
  EXPECT_EQ(content_type_of("/x.ttf", text), "font/ttf");
  EXPECT_EQ(content_type_of("/dir.v2/file", text), "application/octet-stream");
}

TEST(AssetServing, PolicyHashesJoinTheirDirective) {
  const std::vector<PolicyHash> hashes = {{PolicyHashKind::script, "'sha256-a'"},
                                          {PolicyHashKind::style, "'sha256-b'"},
                                          {PolicyHashKind::script, "'sha256-c'"}};
  EXPECT_EQ(render_content_security_policy({{"script-src", "'self'"}, {"object-src", "'none'"}}, hashes),
            "script-src 'self' 'sha256-a' 'sha256-c'; object-src 'none'; style-src 'sha256-b'");
  EXPECT_EQ(render_content_security_policy({{"default-src", "'self'"}}, {}), "default-src 'self'");
}

}  // namespace
}  // namespace brindlemoor::platform::shell_testing
