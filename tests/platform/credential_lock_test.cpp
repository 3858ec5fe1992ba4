#include "platform/credentials/credential_lock.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;

TEST(CredentialLock, IsHeldUntilReleasedAndLivesBesideTheStore) {
  testing::TempDir dir;
  const auto folder = credential_lock_folder(dir.path(), {.store = "file", .session_bus = false});
  EXPECT_EQ(folder, dir.path() / "credentials");
  {
    auto held = acquire_credential_lock(folder, "Test.Lock", 1000ms);
    ASSERT_TRUE(held);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // A second holder in the same process waits, then gives up.
    const auto second = acquire_credential_lock(folder, "Test.Lock", 50ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::make_error_code(std::errc::timed_out));
    EXPECT_TRUE(acquire_credential_lock(folder, "Other.Lock", 50ms));
  }
  EXPECT_TRUE(acquire_credential_lock(folder, "Test.Lock", 50ms));
}

TEST(CredentialLock, ALockLeftByAProcessThatDiedIsObtained) {
  testing::TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto held = acquire_credential_lock(dir.path(), "Test.Lock", 1000ms);
    const char said = held ? '1' : '0';
    (void)::write(ready[1], &said, 1);
    ::pause();
    ::_exit(0);
  }
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  EXPECT_EQ(said, '1');
  EXPECT_FALSE(acquire_credential_lock(dir.path(), "Test.Lock", 50ms));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(acquire_credential_lock(dir.path(), "Test.Lock", 1000ms));
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace brindlemoor::platform
