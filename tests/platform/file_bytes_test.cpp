#include "platform/file_bytes.hpp"

#include "fixtures/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The flags of this process's descriptor other than `except` that is open on
// `path`; -1 when there is none.
long flags_of_other_descriptor(const std::filesystem::path& path, int except) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    const int fd = std::stoi(entry.path().filename().string());
    if (fd == except) continue;
    const auto info = read_file_bytes("/proc/self/fdinfo/" + std::to_string(fd));
    if (!info) continue;
    const auto flags_at = info->find("flags:");
    if (flags_at != std::string::npos) return std::stol(info->substr(flags_at + 6), nullptr, 8);
  }
  return -1;
}

// A named pipe holds the helper's open until this side opens the other end,
// and then its read until this side writes, or its write (larger than the
// pipe holds) until this side reads: its descriptor is looked at meanwhile.
TEST(FileBytes, AllBytesAreWrittenAtTheEndOfAFileOpenedForAppending) {
  testing::TempDir folder;
  const auto path = folder / "log";
  ASSERT_TRUE(write_file_bytes(path, "first\n"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string large(300'000, 'x');
  EXPECT_TRUE(write_all_and_sync(fd, large));
  ::close(fd);
  EXPECT_EQ(read_file_bytes(path), "first\n" + large);
  // A descriptor that cannot be written to fails with its errno.
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(write_all_and_sync(read_only, "x"), std::unexpected(std::error_code(EBADF, std::generic_category())));
  ::close(read_only);
}

TEST(FileBytes, TheDescriptorsCloseOnExec) {
  testing::TempDir folder;
  const auto pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* helper;
    int other_end;
  };
  const std::string written(1 << 20, 'x');
  for (const auto& [helper, other_end] : {Case{"read", O_WRONLY}, Case{"write", O_RDONLY}}) {
    std::thread side([&, is_read = std::string_view(helper) == "read"] {
      if (is_read) {
        EXPECT_EQ(read_file_bytes(pipe), "through");
      } else {
        EXPECT_TRUE(write_file_bytes(pipe, written));
      }
    });
    const int end = ::open(pipe.c_str(), other_end | O_CLOEXEC);
    ASSERT_GE(end, 0);
    // The helper's side of the open may still be on its way out of the kernel.
    long flags = -1;
    for (int tries = 0; tries < 5000 && flags == -1; ++tries) {
      flags = flags_of_other_descriptor(pipe, end);
      if (flags == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(flags, -1) << helper;
    EXPECT_NE(flags & O_CLOEXEC, 0) << helper;
    if (other_end == O_WRONLY) {
      ASSERT_EQ(::write(end, "through", 7), 7);
      ::close(end);
    } else {
      std::size_t read_back = 0;
      char buffer[65536];
      for (ssize_t got = 0; (got = ::read(end, buffer, sizeof buffer)) > 0;) read_back += static_cast<std::size_t>(got);
      EXPECT_EQ(read_back, written.size());
      ::close(end);
    }
    side.join();
  }
}

}  // namespace
}  // namespace brindlemoor::platform
