#include "agents/detection/discovery_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.hpp"

namespace brindlemoor::agents {
namespace {

using namespace std::chrono_literals;

// A cache on a clock the test moves, counting its file-system tests.
struct CountingCache {
  DiscoveryCache::Clock::time_point now{};
  int tests = 0;
  bool exists = true;
  DiscoveryCache cache{[this] { return now; },
                       [this](const std::filesystem::path&) {
                         ++tests;
                         return exists;
                       }};
};

TEST(DiscoveryCacheTest, ReusesAnAnswerForTwoSecondsThenTestsAgain) {
  CountingCache c;
  EXPECT_TRUE(c.cache.lookup("/work", "/bin/codex"));
  c.exists = false;
  c.now += 1999ms;
  EXPECT_TRUE(c.cache.lookup("/work", "/bin/codex"));
  EXPECT_EQ(c.tests, 1);
  c.now += 1ms;
  EXPECT_FALSE(c.cache.lookup("/work", "/bin/codex"));
  EXPECT_EQ(c.tests, 2);
}

TEST(DiscoveryCacheTest, KeysByWorkingFolderAndReusesEntriesFromTheFuture) {
  CountingCache c;
  c.now += 10s;
  c.cache.lookup("/work", "codex");
  c.cache.lookup("/other", "codex");
  EXPECT_EQ(c.tests, 2);
  c.now -= 5s;  // a clock reading before the check
  c.cache.lookup("/work", "codex");
  EXPECT_EQ(c.tests, 2);
  c.cache.clear();
  c.cache.lookup("/work", "codex");
  EXPECT_EQ(c.tests, 3);
}

TEST(DiscoveryCacheTest, StaysBoundedAndPrunesStaleEntriesWhenFull) {
  CountingCache c;
  for (std::size_t i = 0; i < DiscoveryCache::capacity; ++i) c.cache.lookup("/w", "/bin/p" + std::to_string(i));
  EXPECT_EQ(c.cache.size(), DiscoveryCache::capacity);
  // Full of fresh entries: answered but not stored, so it is tested again.
  c.cache.lookup("/w", "/bin/new");
  c.cache.lookup("/w", "/bin/new");
  EXPECT_EQ(c.tests, static_cast<int>(DiscoveryCache::capacity) + 2);
  EXPECT_EQ(c.cache.size(), DiscoveryCache::capacity);
  c.now += 2s;
  c.cache.lookup("/w", "/bin/new");
  EXPECT_EQ(c.cache.size(), 1U);
}

TEST(DiscoveryCacheTest, CountsOnlyExecutableFilesFollowingLinks) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "codex");
  std::ofstream(dir / "plain") << "text";
  std::ofstream(dir / "tool") << "#!/bin/sh\n";
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(dir / "tool", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_FALSE(find_executable_cached(dir / "codex"));
  EXPECT_FALSE(find_executable_cached(dir / "plain"));
  EXPECT_FALSE(find_executable_cached(dir / "dangling"));
  EXPECT_TRUE(find_executable_cached(dir / "tool"));
  EXPECT_TRUE(find_executable_cached(dir / "link"));
}

}  // namespace
}  // namespace brindlemoor::agents
