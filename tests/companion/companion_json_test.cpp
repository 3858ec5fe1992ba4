#include "companion/views/companion_json.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(CompanionJson, ScrubsSecretAndPathMembersAtEveryDepth) {
  const json value = {{"Token", "x"},
                      {"name", "n"},
                      {"nested", {{"URL", "https://x"}, {"worktreePath", "/w"}, {"kept", true}}},
                      {"list", json::array({{{"password", "p"}, {"id", 1}}})}};
  EXPECT_EQ(sanitize_companion_json(value),
            json({{"name", "n"}, {"nested", {{"kept", true}}}, {"list", json::array({{{"id", 1}}})}}));
}

TEST(CompanionJson, FileHintsKeepOnlyTheirTextsShortened) {
  const json value = {{"fileHints", json::array({"C:\\repo\\src\\main.rs", 5, "docs/readme.md"})}};
  EXPECT_EQ(sanitize_companion_json(value), json({{"fileHints", json::array({"src/main.rs", "docs/readme.md"})}}));
  // Not an array: an ordinary member.
  EXPECT_EQ(sanitize_companion_json(json{{"FILEHINTS", "a"}}), json({{"FILEHINTS", "a"}}));
}

TEST(CompanionJson, BoundsArraysAndTextsByCharacters) {
  json numbers = json::array();
  for (int i = 0; i < 300; ++i) numbers.push_back(i);
  const json bounded = sanitize_companion_json(numbers);
  ASSERT_EQ(bounded.size(), 250U);
  EXPECT_EQ(bounded.back(), 249);

  std::string text;
  for (int i = 0; i < 70'000; ++i) text += "é";
  const auto cut = sanitize_companion_json(text).get<std::string>();
  EXPECT_EQ(cut.size(), 65'536U * 2);
  EXPECT_EQ(sanitize_companion_json_prefix(numbers, 3), json::array({0, 1, 2}));
  EXPECT_EQ(sanitize_companion_json_prefix(std::nullopt, 3), json::array());
}

TEST(CompanionJson, ShortensAbsolutePathsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"/home/me/project/file.txt", "project/file.txt"},
                                                                 {"C:\\file.txt", "C:/file.txt"},
                                                                 {"src\\lib.rs", "src\\lib.rs"},
                                                                 {"/", ""},
                                                                 {"//only//", "only"}};
  for (const auto& [path, shortened] : cases) EXPECT_EQ(shorten_companion_path(path), shortened) << path;
}

TEST(CompanionJson, ReadsOnlyAnObjectBody) {
  std::string big = R"({"a":")" + std::string(131'072 - 8, 'x') + R"("})";
  ASSERT_EQ(big.size(), 131'072U);
  EXPECT_TRUE(read_companion_json_body(big).has_value());
  EXPECT_EQ(read_companion_json_body(R"({"a":1})").value(), json({{"a", 1}}));
  for (const std::string_view body : {"[]", "null", "", "{", "{} x"})
    EXPECT_EQ(read_companion_json_body(body).error(), "The companion request did not contain valid JSON.") << body;
}

}  // namespace
}  // namespace brindlemoor::companion
