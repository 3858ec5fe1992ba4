// The preview commands against stand-in pages: the rules and their order,
// the registry's limit and ids, placement, the operations' checks and the
// reading of what a page answers. Real pages are the Chromium tests' part.

#include "browser/previews/preview_commands.hpp"

#include "browser/browser_view_fakes.hpp"
#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/threads/waitable_flag.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <thread>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;
using testing::RecordingApp;
using testing::StandInSurface;

// A page that goes wherever it is sent and reports itself ready there; a
// method may be given the browser's refusal instead of an answer.
class StandInPage : public StandInSurface {
 public:
  StandInPage() {
    answer = [this](std::string_view method, const json& params) -> std::expected<json, platform::DevToolsFailure> {
      std::lock_guard lock(mutex_);
      sent_.push_back({std::string(method), params});
      if (method == "Page.navigate") shown_ = params.value("url", "");
      if (const auto scripted = replies.find(std::string(method)); scripted != replies.end()) return scripted->second;
      if (method == "Runtime.evaluate") {
        const auto state = json{{"url", reported_url.empty() ? shown_ : reported_url}, {"readyState", "complete"}};
        return json{{"result", {{"type", "string"}, {"value", state.dump()}}}};
      }
      return json::object();
    };
  }

  std::expected<json, platform::DevToolsFault> call_with_message(std::string_view method, const json& params,
                                                                 std::chrono::milliseconds timeout) override {
    if (const auto refusal = refusals.find(std::string(method)); refusal != refusals.end()) {
      return std::unexpected(platform::DevToolsFault{platform::DevToolsFailure::transport, refusal->second});
    }
    return StandInSurface::call_with_message(method, params, timeout);
  }

  std::vector<std::pair<std::string, json>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::map<std::string, json> replies;
  std::map<std::string, std::string> refusals;
  std::string reported_url;

 private:
  mutable std::mutex mutex_;
  std::string shown_ = "about:blank";
  std::vector<std::pair<std::string, json>> sent_;
};

class PreviewCommandsTest : public ::testing::Test {
 protected:
  PreviewCommandsTest() {
    commands.manage(previews);
    register_preview_commands(commands.table());
  }
  ~PreviewCommandsTest() override { shut_down_previews(*previews); }

  static json create_request(const std::string& id) {
    return {{"id", id},
            {"url", "http://127.0.0.1:4000"},
            {"bounds", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}}},
            {"scale", 1},
            {"unknownKey", true}};
  }
  json create(const std::string& id) { return commands.answer("phase_two_create_preview", create_request(id)); }
  std::string refusal(const std::string& command, const json& request) {
    return commands.call_request(command, request).plain_failure();
  }
  std::shared_ptr<StandInPage> page(const std::string& id) {
    std::lock_guard lock(previews->mutex);
    return std::static_pointer_cast<StandInPage>(previews->previews.at(id).webview);
  }
  json operation(const std::string& id, const std::string& name, const json& payload = nullptr) {
    return commands.call_request("phase_two_preview_operation", {{"id", id}, {"operation", name}, {"payload", payload}})
        .value();
  }

  testing::TempDir cache;
  RecordingApp app;
  std::vector<std::filesystem::path> profiles;
  bool launch_fails = false;
  std::shared_ptr<PreviewState> previews = std::make_shared<PreviewState>(
      app, [this]() -> std::expected<std::filesystem::path, std::string> { return cache.path(); },
      [this](platform::BrowserSurfaceOptions options)
          -> std::expected<std::unique_ptr<platform::BrowserSurface>, platform::BrowserSurfaceError> {
        profiles.push_back(options.profile);
        if (launch_fails) return std::unexpected(platform::BrowserSurfaceError::not_attached);
        return std::make_unique<StandInPage>();
      });
  testing::CommandFixture commands;
};

// Every rule is judged before the registry, in the order of the request's
// members, and each failure is the bare text.
TEST_F(PreviewCommandsTest, RulesComeFirstAsBareTexts) {
  create("p1");
  auto request = create_request("p1");
  const struct {
    std::string key;
    json value;
    std::string text;
  } cases[] = {{"id", "Bad", "id must contain only lowercase ASCII letters, digits, and hyphens"},
               {"id", std::string(65, 'a'), "id must be 1..64 bytes"},
               {"url", "example.com", "url must be an absolute http(s) URL or about:blank"},
               {"url", "https://u@h/", "URL credentials are not allowed"},
               {"scale", 1.25, "scale must be exactly one of 0.9, 1, 1.1, or 1.5"},
               {"debugPort", 1023, "debugPort must be between 1024 and 65535"}};
  for (const auto& [key, value, text] : cases) {
    auto changed = request;
    changed[key] = value;
    EXPECT_EQ(commands.failure("phase_two_create_preview", changed), json(text)) << key;
  }
  auto narrow = request;
  narrow["bounds"]["width"] = 0.5;
  EXPECT_EQ(refusal("phase_two_create_preview", narrow), "bounds must be non-negative with positive size");
  auto far = request;
  far["bounds"]["x"] = 16384.5;
  EXPECT_EQ(refusal("phase_two_update_preview",
                    {{"id", "p1"}, {"bounds", far["bounds"]}, {"scale", 1}, {"visible", true}, {"focus", false}}),
            "bounds exceed the diagnostic window limit");
  EXPECT_EQ(refusal("phase_two_navigate_preview", {{"id", "Bad"}, {"url", "https://u@h/"}}),
            std::string("id must contain only lowercase ASCII letters, digits, and hyphens"));
  EXPECT_EQ(refusal("phase_two_navigate_preview", {{"id", "p9"}, {"url", "about:blank#x"}}),
            "only http://, https://, and about:blank are allowed");
  EXPECT_EQ(refusal("phase_two_navigate_preview", {{"id", "p9"}, {"url", "ABOUT:blank"}}), "unknown preview id");
  EXPECT_EQ(refusal("phase_two_destroy_preview", {{"id", "p9"}, {"other", 1}}), "unknown preview id");
}

TEST_F(PreviewCommandsTest, RegistryHoldsSixteenUniqueIds) {
  const auto first = create("p0");
  EXPECT_EQ(first["url"], "http://127.0.0.1:4000/");
  EXPECT_EQ(first["visible"], true);
  EXPECT_EQ(first["permissionHandlerReady"], true);
  EXPECT_EQ(first["debugPort"], nullptr);
  EXPECT_EQ(first["physicalBounds"], json({{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}}));
  EXPECT_EQ(refusal("phase_two_create_preview", create_request("p0")), "preview id already exists");
  for (int i = 1; i < 16; ++i) create("p" + std::to_string(i));
  EXPECT_EQ(refusal("phase_two_create_preview", create_request("p16")), "preview limit reached");
  EXPECT_EQ(refusal("phase_two_create_preview", create_request("p0")), "preview limit reached");

  const auto closed = page("p0");
  EXPECT_EQ(commands.answer("phase_two_destroy_preview", {{"id", "p0"}}),
            json::parse(R"({"destroyed":true,"id":"p0","remaining":15})"));
  EXPECT_TRUE(closed->closed.load());
  EXPECT_EQ(refusal("phase_two_destroy_preview", {{"id", "p0"}}), "unknown preview id");
  create("p0");
  // The same id twice: two profile folders, in the base folder of the cache.
  ASSERT_EQ(profiles.size(), 17u);
  EXPECT_NE(profiles.front(), profiles.back());
  EXPECT_EQ(profiles.back().parent_path(), cache.path() / "phase2-browser-spike");
  EXPECT_TRUE(profiles.back().filename().string().starts_with("p0-"));
  EXPECT_TRUE(testing::disappears(profiles.front()));

  commands.answer("phase_two_destroy_preview", {{"id", "p1"}});
  // A browser that never attached leaves neither a preview nor its folder.
  launch_fails = true;
  EXPECT_EQ(refusal("phase_two_create_preview", create_request("q")), "preview webview could not be created");
  EXPECT_TRUE(testing::disappears(profiles.back()));
  app.main_window = false;
  EXPECT_EQ(refusal("phase_two_create_preview", create_request("q")), "main webview is unavailable");
}

TEST_F(PreviewCommandsTest, UpdatePlacesScalesAndHides) {
  create("p1");
  const auto updated =
      commands.answer("phase_two_update_preview", {{"id", "p1"},
                                                   {"bounds", {{"x", 5}, {"y", 0}, {"width", 1}, {"height", 10}}},
                                                   {"scale", 0.9},
                                                   {"visible", false},
                                                   {"focus", true}});
  EXPECT_EQ(updated["physicalBounds"], json({{"x", 5}, {"y", 0}, {"width", 1}, {"height", 9}}));
  EXPECT_EQ(updated["visible"], false);
  EXPECT_EQ(updated["scale"], 0.9);
  EXPECT_EQ(page("p1")->viewport(), std::make_pair(1, 9));
  EXPECT_FALSE(page("p1")->visible());
  EXPECT_EQ(page("p1")->sent().back().first, "Page.bringToFront");
  EXPECT_EQ(refusal("phase_two_update_preview", {{"id", "p2"},
                                                 {"bounds", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}},
                                                 {"scale", 1},
                                                 {"visible", true},
                                                 {"focus", false}}),
            "unknown preview id");
}

// A page whose address the URL rule refuses ends the wait at once; the
// record keeps what it had.
TEST_F(PreviewCommandsTest, FailedNavigationLeavesTheRecord) {
  const auto before = create("p1");
  page("p1")->reported_url = "chrome-error://chromewebdata/";
  EXPECT_EQ(refusal("phase_two_navigate_preview", {{"id", "p1"}, {"url", "http://127.0.0.1:4001"}}),
            "only http://, https://, and about:blank are allowed");
  page("p1")->reported_url.clear();
  page("p1")->refusals["Runtime.evaluate"] = "Cannot find context with specified id";
  EXPECT_EQ(refusal("phase_two_navigate_preview", {{"id", "p1"}, {"url", "http://127.0.0.1:4001"}}),
            "CDP Cannot find context with specified id");
  EXPECT_EQ(commands.answer(
                "phase_two_update_preview",
                {{"id", "p1"}, {"bounds", before["bounds"]}, {"scale", 1}, {"visible", true}, {"focus", false}})["url"],
            "http://127.0.0.1:4000/");
}

TEST_F(PreviewCommandsTest, OperationsCheckBeforeThePageHearsOfThem) {
  create("p1");
  const auto sent_before = page("p1")->sent().size();
  const struct {
    std::string operation;
    json payload;
    std::string text;
  } cases[] = {{"Click", nullptr, "unsupported preview operation"},
               {"", nullptr, "unsupported preview operation"},
               {"historyBack", std::string(65535, 'a'), "payload exceeds the 64 KiB limit"},
               {"key", nullptr, "payload.key is required"},
               {"key", {{"key", ""}}, "payload.key exceeds its limit"},
               {"key", {{"key", std::string(65, 'k')}}, "payload.key exceeds its limit"},
               {"type", {{"text", std::string(2049, 't')}}, "payload.text exceeds its limit"},
               {"evaluate", {{"probe", "x"}}, "only the document-title probe is supported"},
               {"mouseMove", {{"x", 16384.5}, {"y", 0}}, "pointer coordinates out of range"},
               {"click", {{"x", 0}, {"y", -1}}, "pointer coordinates out of range"},
               {"click", {{"x", "10"}, {"y", 0}}, "payload.x is required"},
               {"scroll", {{"deltaX", 0}, {"deltaY", 16384.01}}, "scroll delta out of range"}};
  for (const auto& [name, payload, text] : cases) EXPECT_EQ(operation("p1", name, payload), json(text)) << name;
  EXPECT_EQ(page("p1")->sent().size(), sent_before);
  EXPECT_EQ(operation("unknown", "historyBack"), json("unknown preview id"));
}

TEST_F(PreviewCommandsTest, OperationsReadWhatThePageAnswers) {
  create("p1");
  const auto shown = page("p1");
  // A payload of exactly 64 KiB passes; the state's keys come in ascending order.
  const auto answer = commands.call_request(
      "phase_two_preview_operation",
      {{"id", "p1"}, {"operation", "historyBack"}, {"payload", std::string(65534, 'a')}, {"extra", 1}});
  EXPECT_EQ(answer.answer.json,
            R"({"bounds":{"height":50.0,"width":100.0,"x":0.0,"y":0.0},"controllerReady":true,)"
            R"("coreWebViewReady":true,"data":{"accepted":true},"id":"p1","permissionHandlerReady":true,)"
            R"("physicalBounds":{"height":50,"width":100,"x":0,"y":0},"readyState":"complete","scale":1.0,)"
            R"("url":"http://127.0.0.1:4000/","visible":true})");

  for (const char* step : {"historyForward", "stop", "reload"}) {
    EXPECT_EQ(operation("p1", step)["data"], json({{"accepted", true}})) << step;
  }
  EXPECT_EQ(shown->sent().back().first, "Page.reload");
  EXPECT_EQ(operation("p1", "click", {{"x", 12}, {"y", 12.5}})["data"],
            json({{"moved", json::object()}, {"pressed", json::object()}, {"released", json::object()}}));
  const auto sent = shown->sent();
  EXPECT_EQ(sent[sent.size() - 2].second,
            json({{"type", "mousePressed"}, {"x", 12}, {"y", 12.5}, {"button", "left"}, {"clickCount", 1}}));
  operation("p1", "scroll", {{"deltaX", 1}, {"deltaY", -16384}});
  EXPECT_EQ(shown->sent().back().second,
            json({{"type", "mouseWheel"}, {"x", 0}, {"y", 0}, {"deltaX", 1.0}, {"deltaY", -16384.0}}));

  std::vector<std::string> strings(40, "s");
  shown->replies["DOMSnapshot.captureSnapshot"] = json{{"documents", json::array({1})}, {"strings", strings}};
  const auto snapshot = operation("p1", "domSnapshot")["data"];
  EXPECT_EQ(snapshot["documents"], 1);
  EXPECT_EQ(snapshot["strings"], 40);
  EXPECT_EQ(snapshot["sample"].size(), 32u);
  shown->replies["DOMSnapshot.captureSnapshot"] = json::object();
  EXPECT_EQ(operation("p1", "domSnapshot")["data"],
            json({{"documents", 0}, {"strings", 0}, {"sample", json::array()}}));

  const struct {
    json reply;
    std::string text;
  } screenshots[] = {{{{"data", ""}}, "screenshot is empty or exceeds the 10 MB limit"},
                     {{{"data", "abc"}}, "screenshot was not valid base64"},
                     {json::object(), "screenshot response did not contain data"}};
  for (const auto& [reply, text] : screenshots) {
    shown->replies["Page.captureScreenshot"] = reply;
    EXPECT_EQ(operation("p1", "screenshot"), json(text));
  }
  shown->refusals["Input.dispatchKeyEvent"] = "Invalid parameters";
  EXPECT_EQ(operation("p1", "key", {{"key", "a"}}), json("CDP Invalid parameters"));
}

// Answered inside the dispatcher's call; numbers that are not finite read as null.
TEST_F(PreviewCommandsTest, ListingGivesEachPreviewsSummaryAndTheCount) {
  auto listed = commands.call("phase_two_list_previews");
  EXPECT_TRUE(listed.answered_in_dispatch);
  EXPECT_EQ(listed.answer.json, R"({"previews":[],"count":0})");

  create("p1");
  {
    std::lock_guard lock(previews->mutex);
    previews->previews.at("p1").bounds.width = std::numeric_limits<double>::infinity();
    previews->previews.at("p1").scale = std::numeric_limits<double>::quiet_NaN();
  }
  listed = commands.call("phase_two_list_previews");
  const json value = listed.value();
  EXPECT_EQ(value["count"], 1);
  ASSERT_EQ(value["previews"].size(), 1U);
  const json& preview = value["previews"][0];
  EXPECT_EQ(preview["id"], "p1");
  EXPECT_EQ(preview["bounds"], (json{{"height", 50}, {"width", nullptr}, {"x", 0}, {"y", 0}}));
  EXPECT_EQ(preview["scale"], nullptr);
  EXPECT_EQ(preview["debugPort"], nullptr);
  EXPECT_TRUE(listed.answer.json.find(R"("id":"p1","url":)") != std::string::npos);
  EXPECT_TRUE(listed.answer.json.ends_with(R"(}],"count":1})")) << listed.answer.json;
}

// A page whose readiness is not settled until it is released, or closed.
class HeldPage : public StandInPage {
 public:
  HeldPage(support::WaitableFlag& reached, support::WaitableFlag& release) : release_(release) {
    auto ready = answer;
    answer = [ready, &reached, &release](std::string_view method, const json& params) {
      if (method == "Runtime.evaluate" && params.value("awaitPromise", false)) {
        reached.store(true);
        release.wait_for(std::chrono::minutes(1));
      }
      return ready(method, params);
    };
  }
  void close() override {
    StandInPage::close();
    release_.store(true);
  }

 private:
  support::WaitableFlag& release_;
};

// A creation waits on its page without the registry: the registry answers
// meanwhile, the creation holds its id, and a shutdown closes its browser
// and waits for it to give up.
TEST(PreviewRegistryTest, ACreationWaitsOnItsPageOutsideTheRegistry) {
  testing::TempDir cache;
  RecordingApp app;
  support::WaitableFlag reached;
  support::WaitableFlag release;
  std::vector<std::filesystem::path> profiles;
  PreviewState previews(
      app, [&]() -> std::expected<std::filesystem::path, std::string> { return cache.path(); },
      [&](platform::BrowserSurfaceOptions options)
          -> std::expected<std::unique_ptr<platform::BrowserSurface>, platform::BrowserSurfaceError> {
        profiles.push_back(options.profile);
        return std::make_unique<HeldPage>(reached, release);
      });
  const auto request = [](const std::string& id) {
    return CreatePreviewRequest{.id = id, .url = "http://127.0.0.1:4000", .bounds = {0, 0, 100, 50}};
  };

  for (const bool shut_down : {false, true}) {
    reached.store(false);
    release.store(false);
    const std::string id = shut_down ? "p2" : "p1";
    std::expected<nlohmann::ordered_json, std::string> created;
    std::thread creating([&] { created = create_preview(previews, request(id)); });
    ASSERT_TRUE(reached.wait_for(std::chrono::minutes(1)));
    EXPECT_EQ(list_previews(previews)["count"], shut_down ? 1 : 0);
    EXPECT_EQ(create_preview(previews, request(id)).error(), "preview id already exists");
    if (shut_down) {
      shut_down_previews(previews);
    } else {
      release.store(true);
    }
    creating.join();
    if (!shut_down) {
      ASSERT_TRUE(created.has_value()) << created.error();
      EXPECT_EQ((*created)["id"], id);
      continue;
    }
    EXPECT_EQ(created, std::unexpected(std::string("preview webview is closed")));
    EXPECT_TRUE(release.load());
    EXPECT_FALSE(std::filesystem::exists(profiles.back()));
    EXPECT_EQ(list_previews(previews)["count"], 0);
  }
}

}  // namespace
}  // namespace brindlemoor::browser
