#include "running_app.hpp"

#include "fixtures/event_stream_reader.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/virtual_display.hpp"
#include "storage/engine/database.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;

bool on_path(const std::string& program) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    if (fs::exists(fs::path(path.substr(start, end - start)) / program)) return true;
    start = end + 1;
  }
  return false;
}

std::map<std::string, std::string> app_environment(const TempDir& home, const std::string& display) {
  return {{"BRINDLEMOOR_DATA_DIR", (home / "data").string()},
          {"HOME", home.path().string()},
          {"XDG_DATA_HOME", (home / "xdg-data").string()},
          {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
          {"BRINDLEMOOR_SHELL_PORT", "0"},
          {"DISPLAY", display},
          {"WAYLAND_DISPLAY", ""},
          {"XDG_SESSION_TYPE", ""}};
}

// The "dictation-hold" payloads the dictation window's stream received, in order.
std::vector<std::string> holds(EventStreamReader& stream) {
  static const std::string marker = "event: dictation-hold\ndata: ";
  std::vector<std::string> found;
  const std::string text = stream.received();
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const auto start = at + marker.size();
    found.push_back(text.substr(start, text.find('\n', start) - start));
  }
  return found;
}

std::optional<std::string> stored_meta(const TempDir& home, std::string_view key) {
  auto opened = storage::open_database(home / "data");
  if (!opened) return "<no database>";
  return storage::read_runtime_meta(*opened->database, key).value_or(std::optional<std::string>("<unreadable>"));
}

class DictationHotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool come with scripts/bootstrap";
    display = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display->name().empty());
    app = std::make_unique<RunningApp>(std::vector<std::string>{}, app_environment(home, display->name()));
    ASSERT_TRUE(app->started()) << app->start_line();
    stream = std::make_unique<EventStreamReader>(std::make_unique<httplib::Client>(app->client()),
                                                 "/events?window=dictation");
    ASSERT_TRUE(eventually([&] { return stream->received().find(": connected") != std::string::npos; }));
    ASSERT_EQ(call(R"({"operation":"open"})"), "null");
  }

  std::string call(const std::string& arguments) {
    auto reply = app->post("phase_voice_window", arguments);
    return reply ? reply->body : "<no answer>";
  }
  void keys(std::vector<std::string> arguments) { ASSERT_TRUE(display->xdotool(std::move(arguments))); }
  bool holds_are(const std::vector<std::string>& expected) {
    return eventually([&] { return holds(*stream) == expected; });
  }
  void quit() {
    ASSERT_TRUE(app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})"));
    ASSERT_EQ(app->wait_for_exit(std::chrono::seconds(30)), 0);
  }

  TempDir home;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<RunningApp> app;
  std::unique_ptr<EventStreamReader> stream;
};

TEST_F(DictationHotkey, TheDefaultKeysAreHeldInEitherOrder) {
  // The pill's page reports that the user moved it: the collapsed pill's
  // place is kept.
  auto moved =
      app->client().Post("/windows/geometry", {{"X-Brindlemoor-Window", "dictation"}},
                         R"({"x":300,"y":400,"width":164,"height":40,"scale":1,"workArea":null})", "application/json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200);
  ASSERT_EQ(call(R"({"operation":"shortcut"})"), "null");
  keys({"keydown", "ctrl"});
  keys({"keydown", "super"});
  EXPECT_TRUE(holds_are({R"("pressed")"}));
  keys({"keyup", "super"});
  keys({"keyup", "ctrl"});
  EXPECT_TRUE(holds_are({R"("pressed")", R"("released")"}));

  keys({"keydown", "super"});
  keys({"keydown", "ctrl"});
  EXPECT_TRUE(holds_are({R"("pressed")", R"("released")", R"("pressed")"}));
  keys({"keyup", "ctrl"});
  keys({"keyup", "super"});
  EXPECT_TRUE(holds_are({R"("pressed")", R"("released")", R"("pressed")", R"("released")"}));
  stream.reset();
  quit();
  EXPECT_EQ(stored_meta(home, storage::meta_keys::dictation_shortcut), std::nullopt);
  EXPECT_EQ(stored_meta(home, storage::meta_keys::dictation_pill_position), R"({"x":300,"y":400})");
}

TEST_F(DictationHotkey, APauseReleasesAHeldShortcutOnceAndNothingFollows) {
  ASSERT_EQ(call(R"({"operation":"shortcut","keys":[17, 91]})"), "null");
  keys({"keydown", "ctrl"});
  keys({"keydown", "super"});
  ASSERT_TRUE(holds_are({R"("pressed")"}));
  ASSERT_EQ(call(R"({"operation":"shortcut-pause"})"), "null");
  // The next key event, whichever it is, ends the hold.
  keys({"keyup", "super"});
  EXPECT_TRUE(holds_are({R"("pressed")", R"("released")"}));
  keys({"keyup", "ctrl"});
  keys({"keydown", "ctrl"});
  keys({"keydown", "super"});
  keys({"keyup", "super"});
  keys({"keyup", "ctrl"});

  // Back on with the stored keys: its next press comes after everything the
  // paused hook saw, so nothing can still be on its way.
  ASSERT_EQ(call(R"({"operation":"shortcut"})"), "null");
  keys({"keydown", "ctrl"});
  keys({"keydown", "super"});
  EXPECT_TRUE(holds_are({R"("pressed")", R"("released")", R"("pressed")"}));
  keys({"keyup", "super"});
  keys({"keyup", "ctrl"});
  stream.reset();
  quit();
  EXPECT_EQ(stored_meta(home, storage::meta_keys::dictation_shortcut), "[17,91]");
}

TEST_F(DictationHotkey, LosingTheXServerStopsTheHotkeyAndNotTheApplication) {
  ASSERT_EQ(call(R"({"operation":"shortcut"})"), "null");
  const std::string name = display->name();
  display->end();
  // The hook has let go once a `shortcut` installs it anew, which fails now
  // that no server answers; meanwhile the application answers throughout.
  const std::string gone = R"("Ctrl + Windows shortcut could not start: the X display )" + name +
                           R"( could not be opened.")";
  EXPECT_TRUE(eventually([&] { return call(R"({"operation":"shortcut"})") == gone; })) << call(R"({"operation":"shortcut"})");
  EXPECT_EQ(::kill(app->pid(), 0), 0);
  stream.reset();
  quit();
}

TEST(DictationHotkeyWithoutX11, TheShortcutIsUnavailableAndTriedAgain) {
  TempDir home;
  RunningApp app({}, app_environment(home, ""));
  ASSERT_TRUE(app.started()) << app.start_line();
  ASSERT_EQ(app.post("phase_voice_window", R"({"operation":"open"})")->body, "null");
  const std::string unavailable = R"("Ctrl + Windows shortcut could not start: global shortcuts need an X11 session.")";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = app.post("phase_voice_window", R"({"operation":"shortcut"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, unavailable);
  }
}

}  // namespace
}  // namespace brindlemoor::testing
