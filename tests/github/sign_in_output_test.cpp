#include "github/sign_in/sign_in_output.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brindlemoor::github {
namespace {

using platform::OutputStream;

TEST(FindOneTimeCode, OnlyACapitalCodeOnALineThatNamesIt) {
  const struct {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {
      {"! First copy your one-time code: ABCD-1234\n", "ABCD-1234"},
      {"YOUR ONE-TIME CODE IS 9Z9Z-0000", "9Z9Z-0000"},
      {"! First copy your one-time code: abcd-1234\n", std::nullopt},
      {"Paste ABCD-1234 into the page\n", std::nullopt},
      {"Paste ABCD-1234 into the page\nthe one-time code is above\n", std::nullopt},
      {"one-time code: ABCD-12345 or XABCD-1234\n", std::nullopt},
      {"one-time code: ABCDE1234\n", std::nullopt},
      {"one-time code (QQQQ-1111), then WWWW-2222\n", "QQQQ-1111"},
      {"one-time code:\tABCD-1234\r\n", "ABCD-1234"},
      {"first line\none-time code ZZZZ-9999\none-time code AAAA-1111\n", "ZZZZ-9999"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_one_time_code(c.text), c.code) << c.text;
}

TEST(WatchSignInOutput, FindsACodeSplitAcrossChunksOfEitherStream) {
  GitHubSignInState state;
  const auto watch = watch_sign_in_output(state);
  watch(OutputStream::standard_output, "Opening the browser\n");
  watch(OutputStream::standard_error, "! First copy your one-time code: AB");
  EXPECT_EQ(state.view().one_time_code, std::nullopt);
  watch(OutputStream::standard_error, "CD-1234\n");
  EXPECT_EQ(state.view().one_time_code, "ABCD-1234");
  // The first code of a stream stays the one it shows.
  watch(OutputStream::standard_error, "one-time code: EEEE-5555\n");
  EXPECT_EQ(state.view().one_time_code, "ABCD-1234");
}

TEST(WatchSignInOutput, NothingPastTheFirstSixteenKibibytesOfAStreamIsScanned) {
  GitHubSignInState state;
  const auto watch = watch_sign_in_output(state);
  const std::string filler(sign_in_output_cap - 10, 'x');
  watch(OutputStream::standard_error, filler + "\n");
  watch(OutputStream::standard_error, "one-time code: ABCD-1234\n");
  EXPECT_EQ(state.view().one_time_code, std::nullopt);
  // The other stream keeps its own room.
  watch(OutputStream::standard_output, "one-time code: WXYZ-0000\n");
  EXPECT_EQ(state.view().one_time_code, "WXYZ-0000");
}

}  // namespace
}  // namespace brindlemoor::github
