#include "platform/file_bytes.hpp"

#include "fixtures/temp_dir.hpp"

#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

TEST(FileBytes, ReadsUpToTheLimitSoALargerFileCanBeTold) {
  testing::TempDir folder;
  ASSERT_TRUE(write_file_bytes(folder / "f", "abcdef"));
  struct Case {
    std::size_t limit;
    std::string expected;
  };
  for (const auto& [limit, expected] : {Case{0, ""}, Case{3, "abc"}, Case{6, "abcdef"}, Case{7, "abcdef"}}) {
    EXPECT_EQ(read_file_bytes(folder / "f", limit), expected) << limit;
  }
  EXPECT_EQ(read_file_bytes(folder / "f"), "abcdef");
}

TEST(FileBytes, WritingTruncatesAndFailuresCarryTheirErrno) {
  testing::TempDir folder;
  ASSERT_TRUE(write_file_bytes(folder / "f", "a longer first text"));
  ASSERT_TRUE(write_file_bytes(folder / "f", "short"));
  EXPECT_EQ(read_file_bytes(folder / "f"), "short");

  EXPECT_EQ(read_file_bytes(folder / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(write_file_bytes(folder / "missing" / "f", "x").error(), std::errc::no_such_file_or_directory);
}

// The descriptor a read opens is the lowest free one; its fdinfo, read
// through that very descriptor, shows the flags it was opened with.
TEST(FileBytes, TheDescriptorClosesOnExec) {
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  const auto info = read_file_bytes("/proc/self/fdinfo/" + std::to_string(probe));
  ASSERT_TRUE(info) << info.error().message();
  const auto flags_at = info->find("flags:");
  ASSERT_NE(flags_at, std::string::npos) << *info;
  const long flags = std::stol(info->substr(flags_at + 6), nullptr, 8);
  EXPECT_NE(flags & O_CLOEXEC, 0) << *info;
}

}  // namespace
}  // namespace brindlemoor::platform
