#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "ipc/app_handle.hpp"
#include "platform/process/job_object.hpp"
#include "storage/engine/database.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "voice/commands.hpp"
#include "voice/hotkey_state.hpp"
#include "voice/pill_placement.hpp"
#include "voice/voice_service.hpp"
#include "voice_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brindlemoor::voice {
namespace {

using nlohmann::json;

struct SentEvent {
  std::string name;
  std::string payload;
  std::string window;
  bool operator==(const SentEvent&) const = default;
};

// An application whose windows are the shell's real registry, and whose
// events are only recorded.
class WindowedApp : public ipc::AppHandle {
 public:
  using AppHandle::AppHandle;

  bool has_window(std::string_view label) const override { return registry_.exists(label); }
  bool hide_window(std::string_view label) override { return registry_.hide(label); }
  bool show_window(std::string_view label) override { return registry_.show(label); }
  void emit(std::string_view event, std::string_view payload, std::string_view label) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload), std::string(label)});
  }

  std::vector<SentEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  platform::WindowRegistry& registry() { return registry_; }

 protected:
  platform::WindowRegistry* window_registry() const override { return &registry_; }

 private:
  mutable platform::WindowRegistry registry_;
  std::mutex mutex_;
  std::vector<SentEvent> events_;
};

class DictationWindow : public ::testing::Test {
 protected:
  DictationWindow() {
    registry().create({.label = "main", .url = "index.html", .title = "Brindlemoor"});
    fixture.use_app(app);
    auto state = std::make_shared<core::ApplicationState>();
    state->data_dir = std::make_shared<const std::filesystem::path>(dir.path());
    state->database = storage::open_database(dir.path())->database;
    database = state->database;
    fixture.manage(state);
    fixture.manage(service);
    register_voice_commands(fixture.table());
  }

  // null on success, else the failure text.
  json call(json arguments) {
    auto reply = fixture.call("phase_voice_window", std::move(arguments));
    return reply.answer.ok ? reply.value() : json{{"failed", reply.value()}};
  }
  json operation(std::string_view name) { return call({{"operation", name}}); }

  std::optional<std::string> stored(std::string_view key) { return *storage::read_runtime_meta(*database, key); }
  void store(std::string_view key, std::string_view value) {
    ASSERT_TRUE(storage::write_runtime_meta(*database, key, value));
  }
  platform::WindowRegistry& registry() { return app.registry(); }
  std::optional<PillPosition> pill_at() {
    auto state = registry().state("dictation");
    if (!state || !state->geometry) return std::nullopt;
    return PillPosition{.x = state->geometry->inner.x, .y = state->geometry->inner.y};
  }
  void report_move(std::int32_t x, std::int32_t y) {
    auto geometry = registry().state("dictation")->geometry.value();
    geometry.inner.x = x;
    geometry.inner.y = y;
    ASSERT_TRUE(registry().report_geometry("dictation", geometry));
  }

  testing::TempDir dir;
  testing::CommandFixture fixture;
  WindowedApp app{fixture.runtime()};
  std::shared_ptr<VoiceService> service = std::make_shared<VoiceService>();
  std::shared_ptr<storage::DatabaseHandle> database;
};

const json done = nullptr;

TEST_F(DictationWindow, TheFirstOpenCentresThePillAtTheBottomOfTheMainWindowAndStoresIt) {
  EXPECT_EQ(operation("open"), done);
  EXPECT_EQ(stored(storage::meta_keys::dictation_pill_position), R"({"x":558,"y":744})");
  const auto window = registry().state("dictation").value();
  EXPECT_EQ(window.url, "dictation.html");
  EXPECT_EQ(window.title, "Brindlemoor Voice");
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.always_on_top);
  EXPECT_FALSE(window.decorations);
  EXPECT_EQ(window.geometry->inner.width, 164);
  EXPECT_EQ(window.geometry->inner.height, 40);
  EXPECT_EQ(pill_at(), (PillPosition{558, 744}));
  // A second open only shows it.
  EXPECT_EQ(operation("open"), done);
  EXPECT_TRUE(registry().state("dictation")->visible);
}

TEST(PillPlacement, StoredValuesAreReadClampedOrIgnored) {
  const platform::WindowGeometry main{.inner = {0, 0, 1280, 800}, .scale = 1.0, .work_area = std::nullopt};
  struct Case {
    std::string_view stored;
    PillPosition placed;
  };
  const Case cases[] = {
      {R"({"x":-500,"y":99999})", {16, 744}}, {R"(not json)", {558, 744}},
      {R"([300,200])", {300, 200}},           {R"({"x":300})", {558, 744}},
      {R"({"x":1.5,"y":2})", {558, 744}},     {R"({"x":4294967296,"y":20})", {558, 744}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_pill(main, read_pill_position(c.stored)), c.placed) << c.stored;
}

TEST(PillPlacement, FollowsScaleWorkAreaAndTheLimitsOfSmallAndHugeWindows) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::string_view what;
    platform::WindowGeometry main;
    std::optional<PillPosition> stored;
    PillPosition placed;
  };
  const Case cases[] = {
      // 328 x 80 pill, 32 margin, in (100, 50)-(2660, 1650).
      {"scale 2",
       {{100, 50, 2560, 1600}, 2.0, std::nullopt},
       std::nullopt,
       {100 + 32 + (2560 - 328 - 64) / 2, 1650 - 80 - 32}},
      // The task bar takes the bottom 40 pixels of a 1080-high screen.
      {"work area",
       {{0, 0, 1920, 1080}, 1.0, platform::PhysicalRect{0, 0, 1920, 1040}},
       std::nullopt,
       {16 + (1920 - 196) / 2, 1040 - 56}},
      {"window smaller than the pill", {{10, 20, 100, 30}, 1.0, std::nullopt}, PillPosition{500, 500}, {26, 36}},
      {"window at the upper limit",
       {{high - 100, high - 100, 1000, 1000}, 1.0, std::nullopt},
       std::nullopt,
       {high - 84, high - 56}},
      {"stored at the lower limit", {{0, 0, 1280, 800}, 1.0, std::nullopt}, PillPosition{low, low}, {16, 16}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_pill(c.main, c.stored), c.placed) << c.what;
}

TEST_F(DictationWindow, StoredPositionsAreClampedAndUnreadableOnesIgnored) {
  store(storage::meta_keys::dictation_pill_position, R"({"x":-500,"y":99999})");
  EXPECT_EQ(operation("open"), done);
  EXPECT_EQ(stored(storage::meta_keys::dictation_pill_position), R"({"x":16,"y":744})");
  EXPECT_EQ(operation("toggle"), done);

  store(storage::meta_keys::dictation_pill_position, "{not json");
  EXPECT_EQ(operation("toggle"), done);
  EXPECT_EQ(stored(storage::meta_keys::dictation_pill_position), R"({"x":558,"y":744})");
}

TEST_F(DictationWindow, ActionsThatNeedTheWindowRefuseWithoutIt) {
  EXPECT_EQ(operation("hide"), failed("Open dictation first."));
  EXPECT_EQ(operation("nonsense"), failed("Open dictation first."));
  EXPECT_EQ(operation("shortcut-pause"), failed("Open dictation first."));
  EXPECT_EQ(operation("hold-start"), done);
  EXPECT_EQ(operation("hold-stop"), done);
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(operation("dock-status"), done);
  EXPECT_EQ(app.events(),
            (std::vector<SentEvent>{{"dictation-open", "false", "main"}, {"dictation-docked", "false", "main"}}));
}

TEST_F(DictationWindow, WindowActionsSendTheirEventsToTheirOwnWindow) {
  ASSERT_EQ(operation("open"), done);
  EXPECT_EQ(operation("nonsense"), failed("Unknown dictation window action."));
  EXPECT_EQ(operation("ready"), done);
  EXPECT_EQ(operation("hold-start"), done);
  EXPECT_EQ(operation("minimize"), done);
  EXPECT_FALSE(registry().state("dictation")->visible);
  EXPECT_EQ(operation("dock-status"), done);
  EXPECT_EQ(operation("restore"), done);
  EXPECT_TRUE(registry().state("dictation")->visible);
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"dictation-open", "true", "main"},
                                                  {"dictation-hold", R"("pressed")", "dictation"},
                                                  {"dictation-docked", "true", "main"},
                                                  {"dictation-open", "true", "main"},
                                                  {"dictation-docked", "true", "main"},
                                                  {"dictation-docked", "false", "main"}}));
}

TEST_F(DictationWindow, CollapseReturnsThePillAndOnlyThePillsMovesAreStored) {
  ASSERT_EQ(operation("open"), done);
  EXPECT_EQ(operation("expand"), done);
  EXPECT_EQ(registry().state("dictation")->geometry->inner.width, 800);
  EXPECT_TRUE(registry().state("dictation")->focused);
  report_move(40, 50);
  EXPECT_EQ(stored(storage::meta_keys::dictation_pill_position), R"({"x":558,"y":744})");
  EXPECT_EQ(operation("collapse"), done);
  EXPECT_EQ(pill_at(), (PillPosition{558, 744}));
  EXPECT_EQ(registry().state("dictation")->geometry->inner.width, 164);

  report_move(300, 400);
  EXPECT_EQ(stored(storage::meta_keys::dictation_pill_position), R"({"x":300,"y":400})");
  EXPECT_EQ(operation("expand"), done);
  EXPECT_EQ(operation("collapse"), done);
  EXPECT_EQ(pill_at(), (PillPosition{300, 400}));
}

TEST_F(DictationWindow, DestroyingTheWindowEndsDockingRecordingAndTheHotkey) {
  platform::ChildProcessSpec sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.argv = {"sleep", "600"};
  sleeper.working_folder = dir.path();
  auto worker = platform::start_process_in_job(sleeper);
  ASSERT_TRUE(worker);
  const pid_t pid = worker->process_id();
  {
    std::lock_guard lock(service->worker_process_mutex);
    service->worker_process = std::move(*worker);
  }
  ASSERT_EQ(operation("toggle"), done);
  ASSERT_TRUE(registry().exists("dictation"));
  ASSERT_EQ(operation("minimize"), done);
  dictation_hotkey_enabled.store(true);

  EXPECT_EQ(operation("toggle"), done);
  EXPECT_FALSE(registry().exists("dictation"));
  EXPECT_FALSE(dictation_hotkey_enabled.load());
  EXPECT_FALSE(service->docked.load());
  const auto events = app.events();
  ASSERT_GE(events.size(), 2U);
  EXPECT_EQ(std::vector<SentEvent>(events.end() - 2, events.end()),
            (std::vector<SentEvent>{{"dictation-docked", "false", "main"}, {"dictation-open", "false", "main"}}));
  std::lock_guard lock(service->worker_process_mutex);
  EXPECT_FALSE(service->worker_process.has_value());
  EXPECT_TRUE(testing::eventually([pid] { return !process_alive(pid); }));
}

TEST_F(DictationWindow, InvalidShortcutKeysAreRefusedAndTheKeysInForceStay) {
  ASSERT_EQ(operation("open"), done);
  const auto before = dictation_shortcut_keys.load();
  for (const json& keys :
       {json::array({17, 17}), json::array(), json::array({17, 91, 18}), json::array({0}), json::array({256})}) {
    EXPECT_EQ(call({{"operation", "shortcut"}, {"keys", keys}}), failed("Choose one key or two different keys."))
        << keys;
  }
  EXPECT_EQ(dictation_shortcut_keys.load(), before);
  EXPECT_EQ(stored(storage::meta_keys::dictation_shortcut), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::voice
