#include "browser/views/browser_manager.hpp"

#include "browser/browser_view_fakes.hpp"
#include "browser/common/browser_profiles.hpp"
#include "browser/views/browser_view_commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;
using testing::disappears;
using testing::RecordingApp;
using testing::StandInLauncher;
using testing::StandInSurface;

class BrowserManagerTest : public ::testing::Test {
 protected:
  BrowserManagerTest() {
    commands.manage(manager);
    register_browser_view_commands(commands.table());
  }

  json create(const std::string& id, const std::string& url = "about:blank") {
    return commands.call_request("phase_nine_create_browser_view", {{"id", id}, {"url", url}}).value();
  }

  testing::TempDir data;
  RecordingApp app;
  StandInLauncher launched;
  support::Uuid run_id = support::new_uuid_v4();
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), run_id, launched.launcher());
  testing::CommandFixture commands;
};

json rejected(const std::string& code) { return {{"code", code}, {"message", "The browser request was rejected."}}; }

TEST_F(BrowserManagerTest, RefusesIdentifiersAndAddressesBeforeAnyBrowserStarts) {
  const std::string valid = support::new_uuid_text();
  const struct {
    std::string id;
    std::string url;
    json expected;
  } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "about:blank", rejected("invalid_identifier")},
      {"not an id", "about:blank", rejected("invalid_identifier")},
      {valid, "ftp://127.0.0.1/", rejected("disallowed_url")},
      {valid, "http://user:secret@127.0.0.1/", rejected("disallowed_url")},
      {valid, "file:///etc/hostname", rejected("disallowed_url")},
      {valid, "http://127.0.0.1/" + std::string(2049 - 17, 'a'), rejected("invalid_url")},
      {valid, "http://[::1", rejected("invalid_url")},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.id, c.url), c.expected) << c.id << " " << c.url.substr(0, 40);
  EXPECT_TRUE(launched.profiles.empty());
}

TEST_F(BrowserManagerTest, RequestsAreStrictAndTakeTheArrayForm) {
  const std::string id = support::new_uuid_text();
  const auto extra = commands.call_request("phase_nine_create_browser_view",
                                           {{"id", id}, {"url", "about:blank"}, {"extra", 1}});
  EXPECT_NE(extra.plain_failure().find("invalid args `request` for command `phase_nine_create_browser_view`"),
            std::string::npos)
      << extra.plain_failure();
  EXPECT_NE(commands.call_request("phase_nine_destroy_browser_view", {{"id", id}, {"url", "x"}}).plain_failure(), "");
  EXPECT_TRUE(launched.profiles.empty());

  const auto state = commands.call_request("phase_nine_create_browser_view", json::array({id, "about:blank"})).value();
  EXPECT_EQ(state, json::parse(R"({"canGoBack":false,"canGoForward":false,"designMode":false,"error":null,"id":")" + id +
                               R"(","loading":false,"selection":null,"title":"","url":"about:blank"})"));
  EXPECT_EQ(commands.call_request("phase_nine_destroy_browser_view", json::array({id})).value(), nullptr);
}

TEST_F(BrowserManagerTest, NamesProfileFoldersForTheRunAndMarksThem) {
  const std::string id = support::new_uuid_text();
  const auto answer = create(id);
  ASSERT_EQ(answer["id"], id);
  ASSERT_EQ(launched.profiles.size(), 1U);
  const auto profile = launched.profiles[0];
  EXPECT_EQ(profile.parent_path(), data.path() / "browser-profiles");
  EXPECT_TRUE(std::regex_match(profile.filename().string(),
                               std::regex("phase9-preview-" + support::to_string(run_id) + "-[0-9a-f]{32}")))
      << profile;
  std::ifstream marker(profile / ".brindlemoor-phase9-profile");
  const std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "brindlemoor phase9 owned profile " + support::to_string(run_id) + "\n");

  // Sent to the main window alone, with the answer's own payload.
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "brindlemoor://browser-view-state");
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(json::parse(events[0].payload), answer);

  // Destroying twice answers null twice; the folder goes.
  EXPECT_EQ(commands.call_request("phase_nine_destroy_browser_view", {{"id", id}}).value(), nullptr);
  EXPECT_EQ(commands.call_request("phase_nine_destroy_browser_view", {{"id", id}}).value(), nullptr);
  for (const auto& folder : launched.profiles) EXPECT_TRUE(disappears(folder)) << folder;
  EXPECT_EQ(profiles_awaiting_removal(*manager), 0U);
}

TEST_F(BrowserManagerTest, SixteenViewsAtMostAndTheLastMayBeReplaced) {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    ids.push_back(support::new_uuid_text());
    ASSERT_EQ(create(ids.back())["id"], ids.back());
  }
  EXPECT_EQ(create(support::new_uuid_text()),
            json({{"code", "browser_limit"}, {"message", "The browser view limit has been reached."}}));
  // The id of a user view is not counted: the new view replaces it.
  EXPECT_EQ(create(ids[3], "http://127.0.0.1:9/")["url"], "http://127.0.0.1:9/");
  EXPECT_EQ(create(ids[3], "http://127.0.0.1:9/")["loading"], true);
}

TEST_F(BrowserManagerTest, ASecondCreationOfTheSameIdIsBusy) {
  const std::string id = support::new_uuid_text();
  launched.hold();
  auto first = std::async(std::launch::async, [&] { return create(id); });
  launched.wait_for_starts(1);
  EXPECT_EQ(create(id), json({{"code", "browser_busy"}, {"message", "The browser view is busy."}}));
  launched.release();
  EXPECT_EQ(first.get()["id"], id);
}

TEST_F(BrowserManagerTest, FailedCreationsLeaveNoViewAndNoFolder) {
  const std::string id = support::new_uuid_text();
  launched.unavailable = true;
  EXPECT_EQ(create(id), json({{"code", "browser_native_error"}, {"message", "The browser surface could not be attached."}}));
  launched.unavailable = false;
  app.main_window = false;
  EXPECT_EQ(create(id),
            json({{"code", "browser_native_error"}, {"message", "The main application window is unavailable."}}));
  EXPECT_FALSE(find_live_browser_view(*manager, *support::parse_uuid(id)).has_value());
  const auto profiles = data.path() / "browser-profiles";
  for (int i = 0; i < 400 && std::filesystem::exists(profiles) && !std::filesystem::is_empty(profiles); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(!std::filesystem::exists(profiles) || std::filesystem::is_empty(profiles));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(BrowserManagerTest, UserAndAgentViewsKeepTheirIdsApart) {
  const auto id = support::new_uuid_v4();
  const auto state = create_browser_view(manager, id, "about:blank", true, AgentBrowserContext{});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(create(support::to_string(id)),
            json({{"code", "browser_id_conflict"}, {"message", "The browser identifier is already in use."}}));
  EXPECT_EQ(commands.call_request("phase_nine_destroy_browser_view", {{"id", support::to_string(id)}}).value(),
            json({{"code", "browser_not_found"}, {"message", "The browser surface is no longer available."}}));
  EXPECT_TRUE(find_live_browser_view(*manager, id).has_value());
  EXPECT_FALSE(find_user_browser_view(*manager, id).has_value());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(BrowserManagerTest, ShutdownClosesEveryViewAndRefusesNewOnes) {
  const std::string id = support::new_uuid_text();
  ASSERT_EQ(create(id)["id"], id);
  shut_down_browser_manager(*manager);
  EXPECT_FALSE(std::filesystem::exists(launched.profiles.at(0)));
  EXPECT_EQ(create(support::new_uuid_text()),
            json({{"code", "browser_shutdown"}, {"message", "The browser manager is shutting down."}}));
}

// The navigation state as the page reports it: title cut by characters,
// history read up to 100 entries, unreadable parts keep their old values.
TEST_F(BrowserManagerTest, RefreshReadsTheStateFromThePage) {
  const auto id = support::new_uuid_v4();
  ASSERT_TRUE(create_browser_view(manager, id, "about:blank", false, std::nullopt).has_value());
  auto view = *find_live_browser_view(*manager, id);
  auto& surface = static_cast<StandInSurface&>(*view->surface);

  std::string title;
  for (int i = 0; i < 400; ++i) title += "\xC3\xA9";  // é, two bytes each
  json entries = json::array();
  for (int i = 0; i < 150; ++i) entries.push_back({{"id", i}, {"url", "http://a/"}, {"userTypedURL", "http://a/"}});
  json history = {{"currentIndex", 120}, {"entries", entries}};
  surface.answer = [&](std::string_view method, const json&) -> std::expected<json, platform::DevToolsFailure> {
    if (method == "Page.getNavigationHistory") return history;
    return json{{"result", {{"type", "object"}, {"value", {{"title", title}, {"url", "http://a/"}, {"loading", false}}}}}};
  };
  EXPECT_FALSE(refresh_navigation_state(*view).has_value());
  auto state = *browser_view_state_snapshot(*manager, id);
  EXPECT_EQ(state.title, title.substr(0, 600));
  EXPECT_TRUE(state.can_go_back);
  EXPECT_FALSE(state.can_go_forward);

  history = {{"currentIndex", 0}, {"entries", json::array({{{"id", 1}, {"url", "http://a/"}}})}};
  title = "Short";
  EXPECT_FALSE(refresh_navigation_state(*view).has_value());
  state = *browser_view_state_snapshot(*manager, id);
  EXPECT_EQ(state.title, "Short");
  EXPECT_TRUE(state.can_go_back) << "a history entry without userTypedURL leaves the history alone";

  surface.answer = [](std::string_view, const json&) -> std::expected<json, platform::DevToolsFailure> {
    return json{{"result", {{"type", "object"}, {"subtype", "error"}}}};
  };
  EXPECT_EQ(refresh_navigation_state(*view), DevToolsErrorKind::invalid_response);
}

}  // namespace
}  // namespace brindlemoor::browser
