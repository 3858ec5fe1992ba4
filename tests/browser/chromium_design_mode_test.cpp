// The front end's commands on views of the installed Chromium: Design Mode
// picks (the fixture page clicks its own button, as a user would), history
// steps, placement, and pictures of agents' views.

#include "browser/browser_view_fakes.hpp"
#include "browser/loopback_site.hpp"
#include "browser/views/browser_capture.hpp"
#include "browser/views/browser_manager.hpp"
#include "browser/views/browser_view_commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/browser/headless_chromium.hpp"
#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::RecordingApp;

constexpr const char* button = R"(<button id="target" class="btn primary">  Go  </button>)";

// "/" holds the button; "/clicking" clicks it every 200 ms; "/two.html" is a
// second page to step back from.
class DesignSite : public testing::LoopbackSite {
 public:
  DesignSite() : LoopbackSite(add_pages) {}

 private:
  static void add_pages(httplib::Server& server) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string("<html><head><title>Quiet</title></head><body>") + button + "</body></html>",
                           "text/html");
    });
    server.Get("/clicking", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string("<html><head><title>Clicking</title></head><body>") + button +
                               "<script>setInterval(() => document.getElementById('target').click(), 200);</script>"
                               "</body></html>",
                           "text/html");
    });
    server.Get("/two.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>Two</title></head><body>two</body></html>", "text/html");
    });
  }
};

class ChromiumDesignModeTest : public ::testing::Test {
 protected:
  ChromiumDesignModeTest() {
    commands.manage(manager);
    register_browser_view_commands(commands.table());
  }
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium"))
      GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
  }
  void TearDown() override { shut_down_browser_manager(*manager); }

  json call(const std::string& command, const json& request) { return commands.call_request(command, request).value(); }

  json evaluate(const std::string& id, const std::string& expression) {
    auto view = find_live_browser_view(*manager, *support::parse_uuid(id));
    if (!view) return "no view";
    auto answer = call_devtools_method(*(*view)->surface, make_evaluate_command(expression));
    if (!answer) return "failed";
    return read_evaluate_value(*answer).value_or("no value");
  }

  // Waits until the page at `url` has loaded.
  bool loaded(const std::string& id, const std::string& url) {
    return eventually([&] { return evaluate(id, "document.readyState === 'complete' && location.href") == url; });
  }

  // The first state event from the `from`-th on that `wanted` accepts.
  template <class Predicate>
  std::optional<json> state_event(std::size_t from, Predicate wanted) {
    std::optional<json> found;
    eventually([&] {
      const auto events = app.events();
      for (std::size_t i = from; i < events.size(); ++i) {
        auto payload = json::parse(events[i].payload);
        if (wanted(payload)) {
          found = std::move(payload);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  testing::TempDir data;
  RecordingApp app;
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), platform::launch_headless_chromium);
  testing::CommandFixture commands;
};

TEST_F(ChromiumDesignModeTest, APickComesBackWithItsDetailsAndPictureAndDesignModeSurvivesPageLoads) {
  DesignSite site;
  const std::string id = support::new_uuid_text();
  ASSERT_EQ(call("phase_nine_create_browser_view", {{"id", id}, {"url", site.url("/clicking")}})["id"], id);
  const json bounds = {{"x", 0}, {"y", 0}, {"width", 640.4}, {"height", 480}, {"visible", true}};
  ASSERT_EQ(call("phase_nine_set_browser_view_bounds", {{"id", id}, {"bounds", bounds}}), nullptr);
  ASSERT_TRUE(loaded(id, site.url("/clicking")));
  EXPECT_EQ(evaluate(id, "[innerWidth, innerHeight]"), json({640, 480}));

  std::size_t seen = app.events().size();
  const auto on = call("phase_nine_set_browser_design_mode", {{"id", id}, {"enabled", true}});
  EXPECT_EQ(on["designMode"], true) << on;
  const auto picked = state_event(seen, [](const json& state) { return !state["selection"].is_null(); });
  ASSERT_TRUE(picked.has_value()) << "no pick arrived";
  EXPECT_EQ((*picked)["designMode"], false);
  EXPECT_EQ((*picked)["error"], nullptr);
  const auto& selection = (*picked)["selection"];
  EXPECT_EQ(selection["selector"], "#target");
  EXPECT_EQ(selection["tagName"], "button");
  EXPECT_EQ(selection["className"], "btn primary");
  EXPECT_EQ(selection["text"], "Go");
  EXPECT_NE(selection["html"].get<std::string>().find(R"(style="outline: rgb(121, 226, 187) solid 2px;")"),
            std::string::npos)
      << selection["html"];
  EXPECT_LE(selection["styles"].size(), 22U);
  EXPECT_EQ(selection["styles"]["display"], "inline-block");
  EXPECT_TRUE(selection["screenshotDataUrl"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
  // The event's own text keeps the keys of the styles in ascending order.
  const auto in_order = nlohmann::ordered_json::parse(app.events().back().payload);
  std::string previous;
  for (const auto& [key, value] : in_order["selection"]["styles"].items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }

  EXPECT_EQ(call("phase_nine_clear_browser_design_selection", {{"id", id}})["selection"], nullptr);
  EXPECT_EQ(evaluate(id, "document.getElementById('target').style.outline"), "");

  // Switched on over a quiet page, Design Mode follows the view to the next one.
  ASSERT_EQ(call("phase_nine_navigate_browser_view", {{"id", id}, {"url", site.url("/")}})["url"], site.url("/"));
  ASSERT_TRUE(loaded(id, site.url("/")));
  EXPECT_EQ(call("phase_nine_set_browser_design_mode", {{"id", id}, {"enabled", true}})["designMode"], true);
  seen = app.events().size();
  const auto moved = call("phase_nine_navigate_browser_view", {{"id", id}, {"url", site.url("/clicking")}});
  EXPECT_EQ(moved["designMode"], true);
  const auto restored = state_event(seen, [&](const json& state) {
    return state["url"] == site.url("/clicking") && state["loading"] == false && state["designMode"] == true;
  });
  EXPECT_TRUE(restored.has_value());
  const auto repicked = state_event(seen, [](const json& state) { return !state["selection"].is_null(); });
  ASSERT_TRUE(repicked.has_value()) << "no pick arrived after the page load";
  EXPECT_EQ((*repicked)["selection"]["selector"], "#target");
  EXPECT_EQ((*repicked)["error"], nullptr);
}

TEST_F(ChromiumDesignModeTest, BackAndForwardAnswerWhereTheViewLanded) {
  DesignSite site;
  const std::string id = support::new_uuid_text();
  ASSERT_EQ(call("phase_nine_create_browser_view", {{"id", id}, {"url", site.url("/")}})["id"], id);
  ASSERT_TRUE(loaded(id, site.url("/")));
  ASSERT_EQ(call("phase_nine_navigate_browser_view", {{"id", id}, {"url", site.url("/two.html")}})["loading"], true);
  ASSERT_TRUE(loaded(id, site.url("/two.html")));

  const auto back = call("phase_nine_browser_view_action", {{"id", id}, {"action", "back"}});
  EXPECT_EQ(back["url"], site.url("/")) << back;
  EXPECT_EQ(back["canGoForward"], true);
  const auto forward = call("phase_nine_browser_view_action", {{"id", id}, {"action", "forward"}});
  EXPECT_EQ(forward["url"], site.url("/two.html")) << forward;
  EXPECT_EQ(forward["canGoBack"], true);
  EXPECT_EQ(call("phase_nine_browser_view_action", {{"id", id}, {"action", "reload"}})["id"], id);
  EXPECT_EQ(call("phase_nine_browser_view_action", {{"id", id}, {"action", "stop"}})["id"], id);
}

TEST_F(ChromiumDesignModeTest, AnAgentViewIsCapturedWithItsAddress) {
  DesignSite site;
  testing::TempDir root;
  const AgentBrowserContext context{support::new_uuid_text(), "token1", root.path(), 1};
  const auto id = support::new_uuid_v4();
  ASSERT_TRUE(create_browser_view(manager, id, site.url("/"), true, context).has_value());
  ASSERT_TRUE(loaded(support::to_string(id), site.url("/")));

  const auto snapshot = capture_agent_browser_snapshot(*manager, support::to_string(id));
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
  ASSERT_TRUE(snapshot->has_value());
  EXPECT_EQ((*snapshot)->size(), 2U);
  EXPECT_EQ((**snapshot)["url"], site.url("/"));
  const auto bytes = support::decode_standard_base64((**snapshot)["imageBase64"].get<std::string>());
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GE(bytes->size(), 4U);
  EXPECT_TRUE(bytes->starts_with("\xFF\xD8") && bytes->ends_with("\xFF\xD9"));

  EXPECT_TRUE(remove_browser_view(*manager, id).has_value());
  EXPECT_EQ(capture_agent_browser_snapshot(*manager, support::to_string(id)), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::browser
