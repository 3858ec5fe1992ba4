// The front end's commands on a view, against stand-in pages: what is
// refused before the page hears of it, what reaches the page, and what the
// view holds afterwards.

#include "browser/views/browser_view_commands.hpp"

#include "browser/browser_view_fakes.hpp"
#include "browser/views/browser_capture.hpp"
#include "browser/views/browser_manager.hpp"
#include "browser/views/browser_view_bounds.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;
using testing::RecordingApp;
using testing::StandInLauncher;
using testing::StandInSurface;

const json not_found = {{"code", "browser_not_found"}, {"message", "The browser surface is no longer available."}};
json rejected(const std::string& code) { return {{"code", code}, {"message", "The browser request was rejected."}}; }

class BrowserViewCommandsTest : public ::testing::Test {
 protected:
  BrowserViewCommandsTest() {
    commands.manage(manager);
    register_browser_view_commands(commands.table());
  }

  // A user view on a stand-in page, and that page.
  std::pair<std::string, StandInSurface*> user_view() {
    const auto id = support::new_uuid_v4();
    EXPECT_TRUE(create_browser_view(manager, id, "about:blank", false, std::nullopt).has_value());
    return {support::to_string(id), surface_of(id)};
  }
  std::pair<std::string, StandInSurface*> agent_view() {
    const auto id = support::new_uuid_v4();
    EXPECT_TRUE(create_browser_view(manager, id, "about:blank", true, AgentBrowserContext{}).has_value());
    return {support::to_string(id), surface_of(id)};
  }
  StandInSurface* surface_of(const support::Uuid& id) {
    return static_cast<StandInSurface*>((*find_live_browser_view(*manager, id))->surface.get());
  }
  HeldBrowserBounds held(const std::string& id) {
    auto view = *find_live_browser_view(*manager, *support::parse_uuid(id));
    std::lock_guard lock(view->bounds_mutex);
    return view->bounds;
  }

  json call(const std::string& command, const json& request) { return commands.call_request(command, request).value(); }

  testing::TempDir data;
  RecordingApp app;
  StandInLauncher launched;
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), launched.launcher());
  testing::CommandFixture commands;
};

// Every command on a view looks the id up the same way: a malformed id is
// refused before any lookup, and neither a destroyed view nor an agent's
// view is the front end's to reach.
TEST_F(BrowserViewCommandsTest, EveryViewCommandReachesLiveUserViewsOnly) {
  const auto [destroyed, destroyed_page] = user_view();
  ASSERT_EQ(call("phase_nine_destroy_browser_view", {{"id", destroyed}}), nullptr);
  const auto [agent, agent_page] = agent_view();
  const auto agent_methods = agent_page->methods().size();
  const std::string version_one = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const struct {
    std::string command;
    json request;
  } requests[] = {
      {"phase_nine_browser_view_action", {{"action", "back"}}},
      {"phase_nine_set_browser_design_mode", {{"enabled", true}}},
      {"phase_nine_clear_browser_design_selection", json::object()},
      {"phase_nine_navigate_browser_view", {{"url", "about:blank"}}},
      {"phase_nine_set_browser_view_bounds",
       {{"bounds", {{"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}, {"visible", true}}}}},
  };
  for (const auto& r : requests) {
    for (const auto& [id, expected] : {std::pair{version_one, rejected("invalid_identifier")},
                                       std::pair{destroyed, not_found}, std::pair{agent, not_found}}) {
      json request = r.request;
      request["id"] = id;
      EXPECT_EQ(call(r.command, request), expected) << r.command << " " << id;
    }
  }
  EXPECT_EQ(agent_page->methods().size(), agent_methods) << "nothing reached the agent's page";
}

TEST_F(BrowserViewCommandsTest, UnknownActionsNeverReachThePage) {
  const auto [id, page] = user_view();
  const auto sent_before = page->methods().size();
  for (const std::string action : {"Reload", "BACK", "refresh", ""}) {
    EXPECT_EQ(call("phase_nine_browser_view_action", {{"id", id}, {"action", action}}),
              json({{"code", "invalid_browser_action"}, {"message", "The browser action is not supported."}}))
        << action;
  }
  EXPECT_EQ(page->methods().size(), sent_before);

  const auto [fails, failing_page] = user_view();
  failing_page->answer = [](std::string_view, const json&) -> std::expected<json, platform::DevToolsFailure> {
    return std::unexpected(platform::DevToolsFailure::timeout);
  };
  EXPECT_EQ(call("phase_nine_browser_view_action", {{"id", fails}, {"action", "reload"}}),
            json({{"code", "cdp_timeout"}, {"message", "The browser operation could not be completed."}}));
  EXPECT_EQ(failing_page->methods().back(), "Page.reload");
}

TEST_F(BrowserViewCommandsTest, NavigationTakesOnlyWebAddressesInTheirNormalForm) {
  const auto [id, page] = user_view();
  const struct {
    std::string url;
    json expected;
  } refused[] = {
      {"file:///etc/passwd", rejected("disallowed_url")},
      {"about:config", rejected("disallowed_url")},
      {"http://user@127.0.0.1:1/", rejected("disallowed_url")},
      {"javascript:alert(1)", rejected("disallowed_url")},
      {"http://127.0.0.1/" + std::string(2049 - 17, 'a'), rejected("invalid_url")},
      {"not a url", rejected("invalid_url")},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(call("phase_nine_navigate_browser_view", {{"id", id}, {"url", c.url}}), c.expected)
        << c.url.substr(0, 40);
  }
  EXPECT_EQ(page->navigated, "");

  const auto state =
      call("phase_nine_navigate_browser_view", {{"id", id}, {"url", "HTTP://127.0.0.1:4321/a/../b?x#f"}});
  EXPECT_EQ(state["url"], "http://127.0.0.1:4321/b?x#f");
  EXPECT_EQ(state["loading"], true);
  EXPECT_EQ(state["selection"], nullptr);
  EXPECT_EQ(state["error"], nullptr);
  EXPECT_EQ(page->navigated, "http://127.0.0.1:4321/b?x#f");
  EXPECT_EQ(call("phase_nine_navigate_browser_view", {{"id", id}, {"url", "about:blank"}})["url"], "about:blank");
}

TEST_F(BrowserViewCommandsTest, BoundsAreReadStrictlyBeforeAnythingRuns) {
  const auto [id, page] = user_view();
  const auto placements_before = page->placements();
  const json lacking_visible = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
  json extra = lacking_visible;
  extra["visible"] = true;
  extra["z"] = 1;
  const json string_width = {{"x", 0}, {"y", 0}, {"width", "10"}, {"height", 10}, {"visible", true}};
  for (const json& bounds : {lacking_visible, extra, string_width, json::array({0, 0, 10, 10})}) {
    const auto failure = commands.call_request("phase_nine_set_browser_view_bounds", {{"id", id}, {"bounds", bounds}});
    EXPECT_NE(failure.plain_failure().find("invalid args `request` for command `phase_nine_set_browser_view_bounds`"),
              std::string::npos)
        << bounds.dump() << ": " << failure.plain_failure();
  }
  EXPECT_EQ(page->placements(), placements_before);

  EXPECT_EQ(call("phase_nine_set_browser_view_bounds", json::array({id, json::array({3, 4, 300, 200, true})})),
            nullptr);
  EXPECT_EQ(held(id), (HeldBrowserBounds{3, 4, 300, 200, HeldVisibility::shown}));
  EXPECT_TRUE(page->visible());
  EXPECT_EQ(page->viewport(), std::pair(300, 200));
}

TEST_F(BrowserViewCommandsTest, BoundsAreRoundedClampedAndAppliedOnlyWhenTheyChange) {
  const auto [id, page] = user_view();
  const json odd = {{"x", -5}, {"y", 20000}, {"width", 10.5}, {"height", 1}, {"visible", true}};
  EXPECT_EQ(call("phase_nine_set_browser_view_bounds", {{"id", id}, {"bounds", odd}}), nullptr);
  EXPECT_EQ(held(id), (HeldBrowserBounds{0, 16384, 11, 1, HeldVisibility::hidden}));
  EXPECT_FALSE(page->visible()) << "a view one pixel high is hidden";
  EXPECT_EQ(page->position(), std::pair(0, 16384));

  const auto placements = page->placements();
  EXPECT_EQ(call("phase_nine_set_browser_view_bounds", {{"id", id}, {"bounds", odd}}), nullptr);
  EXPECT_EQ(page->placements(), placements) << "equal bounds make no window-shell call";

  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(apply_browser_view_bounds(*manager, id, {0, infinity, 10, 10, true}).error(),
            (ipc::CommandError{"invalid_bounds", "The browser request was rejected."}));
  EXPECT_EQ(apply_browser_view_bounds(*manager, support::new_uuid_text(),
                                      {0, 0, std::numeric_limits<double>::quiet_NaN(), 10, true})
                .error()
                .code,
            "invalid_bounds")
      << "the numbers are checked before the lookup";
  EXPECT_EQ(page->placements(), placements);
}

// Without the page's world, clearing still forgets the selection; the page's
// failure is answered.
TEST_F(BrowserViewCommandsTest, DesignModeAnswersThePagesFailures) {
  const auto [id, page] = user_view();
  {
    auto view = *find_live_browser_view(*manager, *support::parse_uuid(id));
    std::lock_guard lock(view->state_mutex);
    view->state.selection = json{{"selector", "#old"}};
  }
  page->answer = [](std::string_view method, const json&) -> std::expected<json, platform::DevToolsFailure> {
    if (method == "Page.getFrameTree") return json{{"frameTree", {{"frame", {{"id", ""}}}}}};
    return json{{"result", {{"value", true}}}};
  };
  EXPECT_EQ(call("phase_nine_clear_browser_design_selection", {{"id", id}}),
            json({{"code", "cdp_invalid_response"}, {"message", "The browser operation could not be completed."}}));
  EXPECT_EQ(browser_view_state_snapshot(*manager, *support::parse_uuid(id))->selection, nullptr);
  EXPECT_EQ(call("phase_nine_set_browser_design_mode", {{"id", id}, {"enabled", true}})["code"],
            "cdp_invalid_response");
  EXPECT_FALSE(browser_view_state_snapshot(*manager, *support::parse_uuid(id))->design_mode);

  // A page without Design Mode's state object switches off all the same.
  page->answer = [](std::string_view method, const json&) -> std::expected<json, platform::DevToolsFailure> {
    if (method == "Page.getFrameTree") return json{{"frameTree", {{"frame", {{"id", "F1"}}}}}};
    if (method == "Page.createIsolatedWorld") return json{{"executionContextId", 7}};
    return json{{"result", {{"type", "boolean"}, {"value", false}}}};
  };
  EXPECT_EQ(call("phase_nine_set_browser_design_mode", {{"id", id}, {"enabled", false}})["designMode"], false);
}

std::string base64_of(std::string bytes) { return support::encode_standard_base64(bytes); }
std::string jpeg_of_size(std::size_t size) {
  std::string bytes(size, 'x');
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[size - 2] = '\xFF';
  bytes[size - 1] = '\xD9';
  return bytes;
}

TEST_F(BrowserViewCommandsTest, CapturesAreCheckedJpegsOfAtMostEightMebibytes) {
  const auto [id, page] = agent_view();
  auto view = *find_live_browser_view(*manager, *support::parse_uuid(id));
  const struct {
    std::expected<std::string, platform::DevToolsFailure> sent;
    std::expected<std::string, CaptureErrorKind> expected;
  } cases[] = {
      {base64_of(jpeg_of_size(max_capture_bytes)), base64_of(jpeg_of_size(max_capture_bytes))},
      {base64_of(jpeg_of_size(5)), base64_of(jpeg_of_size(5))},
      {base64_of(jpeg_of_size(max_capture_bytes + 1)), std::unexpected(CaptureErrorKind::too_large)},
      {base64_of("\xFF\xD8xx\xFF\xD8"), std::unexpected(CaptureErrorKind::invalid_image)},
      {base64_of("\xFF\xD9"), std::unexpected(CaptureErrorKind::invalid_image)},
      {"not base64!", std::unexpected(CaptureErrorKind::capture_failed)},
      {std::unexpected(platform::DevToolsFailure::setup), std::unexpected(CaptureErrorKind::setup)},
      {std::unexpected(platform::DevToolsFailure::transport), std::unexpected(CaptureErrorKind::capture_failed)},
      {std::unexpected(platform::DevToolsFailure::timeout), std::unexpected(CaptureErrorKind::timeout)},
  };
  for (const auto& c : cases) {
    page->picture = [&] { return c.sent; };
    const auto captured = capture_browser_view_jpeg(*view);
    EXPECT_EQ(captured.has_value(), c.expected.has_value());
    if (captured && c.expected) {
      EXPECT_TRUE(*captured == *c.expected);
    } else if (!captured && !c.expected) {
      EXPECT_EQ(captured.error(), c.expected.error());
    }
  }
  EXPECT_EQ(capture_error(CaptureErrorKind::too_large),
            (ipc::CommandError{"browser_capture_too_large", "The browser page could not be captured."}));

  // The snapshot answers every failure alike.
  page->picture = []() -> std::expected<std::string, platform::DevToolsFailure> {
    return std::unexpected(platform::DevToolsFailure::timeout);
  };
  EXPECT_EQ(capture_agent_browser_snapshot(*manager, id).error(),
            (ipc::CommandError{"browser_operation_failed", "The browser operation could not be completed."}));
}

TEST_F(BrowserViewCommandsTest, SnapshotsAreOfLiveAgentViewsOnly) {
  const auto [agent, agent_page] = agent_view();
  agent_page->picture = [] { return base64_of(jpeg_of_size(4)); };
  const auto snapshot = capture_agent_browser_snapshot(*manager, agent);
  ASSERT_TRUE(snapshot.has_value() && snapshot->has_value());
  EXPECT_EQ((*snapshot)->dump(), R"({"imageBase64":"/9j/2Q==","url":"about:blank"})");

  const auto [user, user_page] = user_view();
  user_page->picture = [] { return base64_of(jpeg_of_size(4)); };
  EXPECT_EQ(capture_agent_browser_snapshot(*manager, user), std::nullopt);
  ASSERT_TRUE(remove_browser_view(*manager, *support::parse_uuid(agent)).has_value());
  EXPECT_EQ(capture_agent_browser_snapshot(*manager, agent), std::nullopt);
  EXPECT_EQ(capture_agent_browser_snapshot(*manager, "6ba7b810-9dad-11d1-80b4-00c04fd430c8").error().code,
            "invalid_identifier");
}

}  // namespace
}  // namespace brindlemoor::browser
