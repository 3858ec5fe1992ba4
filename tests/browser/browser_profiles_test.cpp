#include "browser/common/browser_profiles.hpp"

#include "fixtures/temp_dir.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

const support::Uuid owner = *support::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");

struct CountingSteps {
  int removals = 0;
  int pauses = 0;
  ProfileRemovalSteps steps(bool removal_works) {
    return {.remove_all =
                [this, removal_works](const fs::path& profile) {
                  ++removals;
                  if (!removal_works) return false;
                  fs::remove_all(profile);
                  return true;
                },
            .pause = [this](std::chrono::milliseconds) { ++pauses; }};
  }
};

TEST(RemoveBrowserProfileDir, AFolderAlreadyGoneIsDoneAtOnce) {
  testing::TempDir dir;
  CountingSteps counting;
  EXPECT_TRUE(remove_browser_profile_dir(dir / "gone", owner, counting.steps(true)));
  EXPECT_EQ(counting.removals, 0);
  EXPECT_EQ(counting.pauses, 0);
  EXPECT_TRUE(remove_browser_profile_dir(dir / "gone", owner));
}

TEST(RemoveBrowserProfileDir, RemovesAFolderWithItsContents) {
  testing::TempDir dir;
  fs::create_directories(dir / "profile" / "Default");
  std::ofstream(dir / "profile" / "Default" / "Cookies") << "x";
  EXPECT_TRUE(remove_browser_profile_dir(dir / "profile", owner));
  EXPECT_FALSE(fs::exists(dir / "profile"));
}

TEST(RemoveBrowserProfileDir, AFolderThatResistsKeepsTheMarker) {
  testing::TempDir dir;
  fs::create_directory(dir / "profile");
  std::ofstream(dir / "profile" / std::string(profile_marker_name)) << "stale content that is longer";
  CountingSteps counting;
  EXPECT_FALSE(remove_browser_profile_dir(dir / "profile", owner, counting.steps(false)));
  EXPECT_EQ(counting.removals, 240);
  EXPECT_EQ(counting.pauses, 240);
  std::ifstream marker(dir / "profile" / std::string(profile_marker_name), std::ios::binary);
  std::stringstream text;
  text << marker.rdbuf();
  EXPECT_EQ(text.str(), "brindlemoor phase9 owned profile 0f8fad5b-d9cb-469f-a165-70867728950e\n");
}

TEST(RemoveBrowserProfileDir, WritesNoMarkerThroughALink) {
  testing::TempDir dir;
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "profile");
  CountingSteps counting;
  EXPECT_FALSE(remove_browser_profile_dir(dir / "profile", owner, counting.steps(false)));
  EXPECT_FALSE(fs::exists(dir / "target" / std::string(profile_marker_name)));
}

}  // namespace
}  // namespace brindlemoor::browser
