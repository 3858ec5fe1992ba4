#include "companion/views/companion_text.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

TEST(CompanionText, PathParameterDecodesOneSegment) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/api/threads/a%20b/message", "a b"},        {"/api/threads/a+b/message", "a+b"},
      {"/api/threads/a%2Fb/message", std::nullopt}, {"/api/threads/a%2fb/message", std::nullopt},
      {"/api/threads/a%4/message", std::nullopt},   {"/api/threads/a%zz/message", std::nullopt},
      {"/api/threads//message", std::nullopt},      {"/api/threads/a/b/message", std::nullopt},
      {"/api/threads/%FF/message", std::nullopt},   {"/api/threads/message", std::nullopt},
      {"/api/other/a/message", std::nullopt}};
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(companion_path_parameter(path, "/api/threads/", "/message"), expected) << path;
  EXPECT_EQ(companion_path_parameter("/api/tasks/t%C3%A9", "/api/tasks/", std::nullopt), "t\xC3\xA9");
}

TEST(CompanionText, SecretsAreEqualOnlyWhole) {
  EXPECT_TRUE(companion_secret_equals("abc", "abc"));
  EXPECT_FALSE(companion_secret_equals("abc", "abcd"));
  EXPECT_FALSE(companion_secret_equals("abc", "abd"));
  EXPECT_TRUE(companion_secret_equals("", ""));
}

TEST(CompanionText, DeviceNamesLoseControlCharactersWithoutCountingThem) {
  EXPECT_EQ(clean_device_name(std::string(100, 'a'), 80), std::string(80, 'a'));
  EXPECT_EQ(clean_device_name("\tPix\nel\x7F \xC2\x85phone", 80), "Pixel phone");
  EXPECT_EQ(clean_device_name("\t\t\tab", 2), "ab");
  EXPECT_EQ(clean_device_name("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(CompanionText, DeviceNamesLoseBidirectionalControls) {
  // U+202E (override), U+2066 and U+2069 (isolate), U+200F (mark); U+2010 is a hyphen and stays.
  EXPECT_EQ(clean_device_name("Pixel \xE2\x80\xAE" "enohp\xE2\x81\xA6" "x\xE2\x81\xA9\xE2\x80\x8F", 80),
            "Pixel enohpx");
  EXPECT_EQ(clean_device_name("a\xE2\x80\x90" "b", 80), "a\xE2\x80\x90" "b");
  EXPECT_EQ(clean_device_name("\xE2\x80\xAA\xE2\x80\xAB" "ab", 2), "ab");
}

}  // namespace
}  // namespace brindlemoor::companion
