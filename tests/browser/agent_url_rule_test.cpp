#include "browser/views/agent_url_rule.hpp"

#include "fixtures/temp_dir.hpp"

#include <fmt/format.h>

#include <fstream>

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view session = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view other_session = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class AgentUrlRule : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "root" / "sub");
    std::ofstream(dir.path() / "root" / "page.html") << "<p>";
    std::ofstream(dir.path() / "outside.html") << "<p>";
    root = fs::canonical(dir.path() / "root");
    context = {std::string(session), "abc123", dir.path() / "root" / "", 43111};
  }
  std::string preview(std::string_view id) const {
    return fmt::format("http://127.0.0.1:{}/preview/{}/abc123/index.html", context.port, id);
  }
  testing::TempDir dir;
  fs::path root;
  AgentBrowserContext context;
};

TEST_F(AgentUrlRule, AcceptsLocalServersAndItsOwnPreview) {
  EXPECT_EQ(check_agent_browser_url("http://localhost:5173/app", context), "http://localhost:5173/app");
  EXPECT_EQ(check_agent_browser_url(preview(session), context), preview(session));
  EXPECT_EQ(check_agent_browser_url("HTTP://[::1]:80/a/./b/../c", context), "http://[::1]/a/c");
  // 127.0.0.1 on another port is a development server, preview path or not.
  EXPECT_TRUE(check_agent_browser_url("http://127.0.0.1:1/preview/x/", context).has_value());
  // Loopback is decided by the address, whatever its spelling.
  for (const std::string_view url : {"http://127.0.0.2:5173/", "http://[::ffff:127.0.0.1]:5173/"}) {
    EXPECT_TRUE(check_agent_browser_url(url, context).has_value()) << url;
  }
}

TEST_F(AgentUrlRule, RefusesOtherHostsSchemesSessionsAndCredentials) {
  for (const std::string& url : {std::string("https://example.com/"), preview(other_session),
                                fmt::format("http://127.0.0.1:{}/preview/", context.port),
                                // Another session's preview under another loopback spelling.
                                fmt::format("http://localhost:{}/preview/{}/abc123/", context.port, other_session),
                                fmt::format("http://[::ffff:127.0.0.1]:{}/preview/{}/abc123/", context.port,
                                            other_session),
                                std::string("http://0.0.0.0:5173/"), std::string("http://10.0.0.1/"),
                                std::string("ftp://localhost/"), std::string("data:text/html,x"),
                                std::string("http://user@localhost/"), std::string("http://:pw@localhost/"),
                                std::string("file://server/share/page.html")}) {
    EXPECT_EQ(check_agent_browser_url(url, context).error(), BrowserRejection::disallowed_url) << url;
  }
  EXPECT_EQ(check_agent_browser_url("not a url", context).error(), BrowserRejection::invalid_url);
  EXPECT_EQ(check_agent_browser_url("http://localhost/" + std::string(2048, 'a'), context).error(),
            BrowserRejection::invalid_url);
}

TEST_F(AgentUrlRule, AnUnusableIdentifierRefusesEveryWebUrl) {
  auto bad_token = context;
  bad_token.preview_token = "ab-c";
  EXPECT_EQ(check_agent_browser_url("http://localhost:5173/", bad_token).error(), BrowserRejection::invalid_identifier);
  EXPECT_EQ(check_agent_browser_url("https://example.com/", bad_token).error(), BrowserRejection::invalid_identifier);
  auto bad_session = context;
  bad_session.session_id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";  // version 1
  EXPECT_EQ(check_agent_browser_url("http://localhost/", bad_session).error(), BrowserRejection::invalid_identifier);
}

TEST_F(AgentUrlRule, FileUrlsBecomeCanonicalInsideTheRoot) {
  const std::string root_url = "file://" + (dir.path() / "root").string();
  EXPECT_EQ(check_agent_browser_url(root_url + "/sub/../page.html?q=1#top", context),
            "file://" + (root / "page.html").string() + "?q=1#top");
  EXPECT_EQ(check_agent_browser_url("file://localhost" + (dir.path() / "root" / "new.html").string(), context),
            "file://" + (root / "new.html").string());
  EXPECT_EQ(check_agent_browser_url("file://" + (dir.path() / "outside.html").string(), context).error(),
            BrowserRejection::path_escapes_worktree);
  EXPECT_EQ(check_agent_browser_url(root_url + "/page%00.html", context).error(),
            BrowserRejection::path_escapes_worktree);
  auto gone = context;
  gone.root = dir.path() / "gone";
  EXPECT_EQ(check_agent_browser_url(root_url + "/page.html", gone).error(), BrowserRejection::invalid_worktree);
}

TEST(AgentBrowserContext, RootsCompareByComponents) {
  const AgentBrowserContext a{"s", "t", "/w/proj", 1};
  auto b = a;
  b.root = "/w/proj/";
  EXPECT_EQ(a, b);
  b.root = "/w/Proj";
  EXPECT_NE(a, b);
  b = a;
  b.port = 2;
  EXPECT_NE(a, b);
}

TEST(BrowserRejection, KindsKeepTheirCodesAndOneSentence) {
  EXPECT_EQ(browser_rejection_error(BrowserRejection::invalid_identifier),
            (ipc::CommandError{"invalid_identifier", "The browser request was rejected."}));
  EXPECT_EQ(browser_rejection_code(BrowserRejection::invalid_url), "invalid_url");
  EXPECT_EQ(browser_rejection_code(BrowserRejection::disallowed_url), "disallowed_url");
  EXPECT_EQ(browser_rejection_code(BrowserRejection::invalid_worktree), "invalid_worktree");
  EXPECT_EQ(browser_rejection_code(static_cast<BrowserRejection>(14)), "path_escapes_worktree");
}

}  // namespace
}  // namespace brindlemoor::browser
