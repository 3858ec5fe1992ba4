#include "files/workspace/file_revision.hpp"
#include "files/workspace/file_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace brindlemoor::files {
namespace {

TEST(FileRevision, IsLowerCaseSha256) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(is_revision_text(sha256_hex("abc")));
  EXPECT_FALSE(is_revision_text("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
  EXPECT_FALSE(is_revision_text(sha256_hex("abc").substr(1)));
}

TEST(FileTime, CountsWholeMillisecondsSince1970) {
  EXPECT_EQ(unix_millis({0, 0}), 0U);
  EXPECT_EQ(unix_millis({0, 1'999'999}), 1U);
  EXPECT_EQ(unix_millis({1'700'000'000, 123'456'789}), 1'700'000'000'123U);
  EXPECT_EQ(unix_millis({-1, 999'999'999}), std::nullopt);
}

TEST(FileTime, ATimeWhoseCountDoesNotFitIsTheLargestCount) {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(unix_millis({18'446'744'073'709'551, 615'999'999}), largest);
  EXPECT_EQ(unix_millis({18'446'744'073'709'551, 616'000'000}), largest);
  EXPECT_EQ(unix_millis({std::numeric_limits<time_t>::max(), 0}), largest);
  EXPECT_EQ(unix_millis({18'446'744'073'709'551, 614'999'999}), largest - 1);
}

}  // namespace
}  // namespace brindlemoor::files
