#include "agents/detection/search_path_stamp.hpp"

#include "agents/detection/discovery_cache.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace brindlemoor::agents {
namespace {

using testing::ScopedEnvironment;

// Moves the folder's time two seconds back, as if it had settled long ago.
void settle(const std::filesystem::path& folder) {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec past{now.tv_sec - 2, now.tv_nsec};
  const timespec times[2] = {past, past};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// One change to the system, and how many times the kept answer has been made
// once the next caller asks for it after that change.
struct Step {
  const char* change;
  std::function<void()> apply;
  int made_after;
};

void expect_made_after_each(const std::vector<Step>& steps) {
  int made = 0;
  StampedOnSearchPath<int> kept([&] { return ++made; });
  for (const auto& step : steps) {
    step.apply();
    kept.get();
    EXPECT_EQ(made, step.made_after) << step.change;
  }
}

TEST(SearchPathStamp, AKeptAnswerIsMadeAgainOnlyWhenSomethingItDependsOnChanged) {
  testing::TempDir dir;
  const auto first = dir / "first";
  const auto second = dir / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  settle(first);
  settle(second);
  ScopedEnvironment path("PATH", first.string() + ":" + second.string());

  const std::vector<Step> steps = {
      {"nothing", [] {}, 1},
      {"still nothing", [] {}, 1},
      {"a program installed in the second folder", [&] {
         testing::install_fake_agents(second, {"claude"});
         settle(second);
       }, 2},
      {"the discovery cache emptied", [] { clear_discovery_cache(); }, 3},
      {"PATH changed", [&] { ::setenv("PATH", second.string().c_str(), 1); }, 4},
      {"nothing after it", [] {}, 4},
      {"PATH names the first folder twice", [&] {
         ::setenv("PATH", (first.string() + ":" + second.string() + ":" + first.string()).c_str(), 1);
       }, 5},
      {"nothing after that", [] {}, 5},
      {"a program installed in the folder named twice", [&] {
         testing::install_fake_agents(first, {"claude"});
         settle(first);
       }, 6},
  };
  expect_made_after_each(steps);
}

TEST(SearchPathStamp, AFolderChangedJustNowIsNotTrusted) {
  testing::TempDir dir;
  ScopedEnvironment path("PATH", dir.path().string());
  int made = 0;
  StampedOnSearchPath<int> kept([&] { return ++made; });
  kept.get();
  kept.get();
  EXPECT_EQ(made, 2);
  settle(dir.path());
  kept.get();
  kept.get();
  EXPECT_EQ(made, 3);
}

// Folders are looked at again only when a watch reports a change; changes
// that leave a watched folder's own entries alone must still be seen.
TEST(SearchPathStamp, SeesFoldersReplacedOrMadeAlongThePath) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* folder : {"opt/v1/bin", "opt/v2/bin", "plain/bin", "plain/next"}) {
    fs::create_directories(dir / folder);
    settle(dir / folder);
  }
  fs::create_directory_symlink("v1", dir / "opt/current");
  ScopedEnvironment path("PATH", (dir / "opt/current/bin").string() + ":" + (dir / "late/bin").string() + ":" +
                                     (dir / "plain/bin").string());

  const std::vector<Step> steps = {
      {"nothing", [] {}, 1},
      {"nothing again", [] {}, 1},
      {"a link along the path pointed elsewhere",
       [&] {
         fs::remove(dir / "opt/current");
         fs::create_directory_symlink("v2", dir / "opt/current");
       },
       2},
      {"nothing after it", [] {}, 2},
      {"a folder of the path made later",
       [&] {
         fs::create_directories(dir / "late/bin");
         settle(dir / "late/bin");
       },
       3},
      {"nothing after that", [] {}, 3},
      {"a folder replaced by one renamed into its place",
       [&] {
         fs::rename(dir / "plain/bin", dir / "plain/old");
         fs::rename(dir / "plain/next", dir / "plain/bin");
       },
       4},
      {"a program installed in the replacement",
       [&] {
         testing::install_fake_agents(dir / "plain/bin", {"claude"});
         settle(dir / "plain/bin");
       },
       5},
      {"a program installed where the link points now",
       [&] {
         testing::install_fake_agents(dir / "opt/v2/bin", {"claude"});
         settle(dir / "opt/v2/bin");
       },
       6},
      {"nothing at the end", [] {}, 6},
  };
  expect_made_after_each(steps);
}

}  // namespace
}  // namespace brindlemoor::agents
