#include "support/json/json_dump_form.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace brindlemoor::support {
namespace {

using nlohmann::json;

std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  text.append(static_cast<std::size_t>(depth), '}');
  return text;
}

// What the library writes is taken as it is, and is indeed what parsing and
// writing it again gives.
TEST(JsonDumpForm, TheLibrarysCompactDumpOfAnObjectIsTakenAsItIs) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::vector<json> values{
      json::object(),
      json{{"b", 1}, {"a", -9}, {"", nullptr}, {"B", true}, {"\xc3\xa9", false}},
      json{{"text", "say \"hi\" \\ / \x7f caf\xc3\xa9 \xf0\x9f\x98\x80 " + controls}, {controls, json::array()}},
      json{{"n", json::array({0, -1, 123456789012345678LL, -123456789012345678LL, json::object(), "x"})}},
      json{{"deep", json::parse(nested(63))}},
  };
  for (const auto& value : values) {
    const std::string text = value.dump();
    EXPECT_TRUE(is_compact_sorted_object(text)) << text;
    EXPECT_EQ(json::parse(text).dump(), text);
  }
}

// Text the library would write otherwise, or would not read, is refused.
TEST(JsonDumpForm, AnythingWrittenOtherwiseIsRefused) {
  const std::vector<std::string> refused{
      "",
      "[]",
      R"("a")",
      "1",
      R"({"a":1} )",
      R"( {"a":1})",
      R"({"a": 1})",
      R"({"a":1,"a":2})",
      R"({"b":1,"a":2})",
      R"({"a":"\/"})",
      R"({"a":"\u0041"})",
      R"({"a":"\u001F"})",
      R"({"a":"\u000a"})",
      R"({"a":"\u00"})",
      R"({"a":"\x"})",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\xc0\xaf\"}",
      R"({"a":1.5})",
      R"({"a":1.0})",
      R"({"a":1e3})",
      R"({"a":-0})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1234567890123456789})",
      R"({"a":tru})",
      R"({"a":[1,]})",
      R"({"a":1,})",
      R"({"a"})",
      R"({"a":"open)",
      R"({"a":1}{})",
      nested(65),
  };
  for (const auto& text : refused) EXPECT_FALSE(is_compact_sorted_object(text)) << text;
}

}  // namespace
}  // namespace brindlemoor::support
