// Preview windows of the real binary: their profile folders lie in the local
// application data folder, failures come back as bare texts, and quitting
// closes every preview and removes its folder.

#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::vector<fs::path> preview_profiles_in(const fs::path& base) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base, ignored)) found.push_back(entry.path());
  return found;
}

TEST(DesktopPreviews, OpenInTheCacheFolderAndCloseWithTheApplication) {
  if (!fs::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
  TempDir home;
  RunningApp app({}, {{"BRINDLEMOOR_DATA_DIR", (home / "data").string()},
                      {"BRINDLEMOOR_SHELL_PORT", "0"},
                      {"HOME", home.path().string()},
                      {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
                      {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                      {"XDG_DATA_HOME", (home / "xdg-data").string()}});
  ASSERT_TRUE(app.started()) << app.start_line();
  const fs::path base = home / "xdg-cache" / "com.brindlemoor.desktop" / "phase2-browser-spike";

  const auto request = json{
      {"request",
       {{"id", "p1"},
        {"url", "about:blank"},
        {"bounds", {{"x", 0}, {"y", 0}, {"width", 320}, {"height", 200}}},
        {"scale", 1.5}}}}.dump();
  const auto created = app.post("phase_two_create_preview", request);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  EXPECT_EQ(json::parse(created->body)["physicalBounds"], json({{"x", 0}, {"y", 0}, {"width", 480}, {"height", 300}}));
  const auto profiles = preview_profiles_in(base);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(profiles.front().filename().string().starts_with("p1-"));

  const auto again = app.post("phase_two_create_preview", request);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(again->body, R"("preview id already exists")");

  ASSERT_TRUE(app.post("resolve_main_window_close", R"({"request":{"action":"quit"}})"));
  EXPECT_EQ(app.wait_for_exit(30s), 0);
  EXPECT_TRUE(preview_profiles_in(base).empty());
}

}  // namespace
}  // namespace brindlemoor::testing
