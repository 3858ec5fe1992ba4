// One program per data folder: the lock is held for the holder's life, names
// the holder to a second program, and goes with the holder however it ends,
// never with a child it started.

#include "platform/data_folder_lock.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindlemoor::platform {
namespace {

std::string lock_file_text(const std::filesystem::path& folder) {
  std::ifstream file(folder / data_folder_lock_name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(DataFolderLock, ASecondLockIsRefusedWithTheHoldersPidAndAddressAndChangesNothing) {
  testing::TempDir folder;
  auto first = lock_data_folder(folder.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(lock_file_text(folder.path()), std::to_string(::getpid()) + "\n");
  first->describe("http://127.0.0.1:4567/");
  const std::string note = lock_file_text(folder.path());

  auto second = lock_data_folder(folder.path());
  ASSERT_FALSE(second);
  ASSERT_TRUE(second.error().holder);
  EXPECT_EQ(second.error().holder->pid, ::getpid());
  EXPECT_EQ(second.error().holder->address, "http://127.0.0.1:4567/");
  EXPECT_EQ(lock_file_text(folder.path()), note);
}

TEST(DataFolderLock, AChildStartedByTheHolderDoesNotKeepTheLock) {
  testing::TempDir folder;
  pid_t child = -1;
  {
    auto held = lock_data_folder(folder.path());
    ASSERT_TRUE(held);
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_TRUE(lock_data_folder(folder.path()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(DataFolderLock, AHolderKilledOutrightLeavesTheFolderFree) {
  testing::TempDir folder;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto held = lock_data_folder(folder.path());
    const char done = held ? 'y' : 'n';
    [[maybe_unused]] const auto written = ::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(done, 'y');
  auto refused = lock_data_folder(folder.path());
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().holder);
  EXPECT_EQ(refused.error().holder->pid, holder);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock_data_folder(folder.path()));
}

TEST(DataFolderLock, TheNextHolderKnowsWhenThePreviousOneLastDescribedItself) {
  testing::TempDir folder;
  std::filesystem::file_time_type described;
  {
    auto first = lock_data_folder(folder.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->previous_holder_described());
    first->describe("http://127.0.0.1:4567/");
    described = std::filesystem::last_write_time(folder.path() / data_folder_lock_name);
  }
  auto next = lock_data_folder(folder.path());
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->previous_holder_described());
  EXPECT_EQ(*next->previous_holder_described(), std::chrono::file_clock::to_sys(described));
  EXPECT_GE(next->taken(), *next->previous_holder_described());
}

}  // namespace
}  // namespace brindlemoor::platform
