#include "support/json/json_text_maps.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::support {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, StopsAtTheDepthLimit) {
  EXPECT_TRUE(parse_json_document(nested(json_depth_limit), DuplicateKeys::keep_last));
  auto too_deep = parse_json_document(nested(json_depth_limit + 1), DuplicateKeys::keep_last);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 129");
  // Deep enough to overflow a recursive reader's stack, and refused as quickly.
  EXPECT_FALSE(parse_json_document(nested(1'000'000), DuplicateKeys::keep_last));
}

TEST(JsonText, ResolvesDuplicateKeysAsAskedAtAnyDepth) {
  const std::string text = R"({"a":1,"b":{"c":1,"c":2},"a":3})";
  auto kept = parse_json_document(text, DuplicateKeys::keep_last);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value["a"], 3);
  EXPECT_EQ(kept->value["b"]["c"], 2);
  auto refused = parse_json_document(text, DuplicateKeys::refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "duplicate field `c` at line 1 column 21");
}

// A key kept at its last value is still reported, with the top-level member
// it lies in, so that a reader of the value can refuse it in its own words.
TEST(JsonText, ReportsTheFirstKeyWrittenTwiceAndTheMemberHoldingIt) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::string>> repeated;  // key, member
  };
  const Case cases[] = {
      {R"({"request":{"name":"a","name":"b"}})", std::pair{"name", "request"}},
      {R"({"request":{},"request":{}})", std::pair{"request", "request"}},
      {R"({"request":{"members":[{"id":1},{"id":2,"role":"a","role":"b"}]}})", std::pair{"role", "request"}},
      {R"({"request":{"policy":{"x":{"y":1,"y":2}}},"other":{"z":1,"z":2}})", std::pair{"y", "request"}},
      {R"([{"a":1,"a":2}])", std::pair{"a", ""}},
      {R"({"request":{"name":"a","list":[{"name":"b"}]}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json_document(c.text, DuplicateKeys::keep_last);
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_EQ(doc->repeated_key.has_value(), c.repeated.has_value());
    if (!c.repeated) continue;
    EXPECT_EQ(doc->repeated_key->key, c.repeated->first);
    EXPECT_EQ(doc->repeated_key->member, c.repeated->second);
    EXPECT_EQ(doc->repeated_key->reason(), "duplicate field `" + c.repeated->first + "`");
  }
}

TEST(JsonText, NamedMembersHoldMapsWhoseRepeatedKeysKeepTheirLastValue) {
  constexpr std::string_view maps[] = {"names"};
  auto kept = parse_json_document(R"({"names":{"a":"1","a":"2"},"list":[{"names":{"b":1,"b":2}}]})",
                                  DuplicateKeys::refuse, maps);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->value["names"].dump(), R"({"a":"2"})");
  EXPECT_EQ(kept->value["list"][0]["names"].dump(), R"({"b":2})");
  // The record around a map, and a record inside one, still refuse.
  EXPECT_FALSE(parse_json_document(R"({"names":{},"names":{}})", DuplicateKeys::refuse, maps));
  EXPECT_FALSE(parse_json_document(R"({"names":{"a":{"x":1,"x":2}}})", DuplicateKeys::refuse, maps));
  EXPECT_FALSE(parse_json_document(R"({"other":{"a":1,"a":2}})", DuplicateKeys::refuse, maps));
}

TEST(JsonText, KeepsIntegersApartFromFractions) {
  auto doc = parse_json_document(R"([1, -1, 1.0, 18446744073709551615, 1e2])", DuplicateKeys::keep_last);
  ASSERT_TRUE(doc);
  const auto& v = doc->value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_EQ(v[3].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(v[4].is_number_float());
}

TEST(JsonText, SaysWhereTopLevelMembersEnd) {
  auto doc = parse_json_document("{\"a\": 12,\n \"bb\" : \"x\" }", DuplicateKeys::refuse);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->members.at("a").key_end.column, 4U);
  EXPECT_EQ(doc->members.at("a").value_end.column, 8U);
  EXPECT_EQ(doc->members.at("bb").key_end.line, 2U);
  EXPECT_EQ(doc->members.at("bb").value_end.column, 11U);
  EXPECT_EQ(doc->end.column, 13U);
}

TEST(JsonText, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    std::string starts_with;
    std::string ends_with;
  };
  const Case cases[] = {
      {"{} {}", "trailing characters", " at line 1 column 4"},
      {"[1,]", "syntax error", ""},
      {"", "EOF while parsing a value", " at line 1 column 0"},
      {"[1, 2", "EOF while parsing a value", " at line 1 column 5"},
      {"{\"a\":\n tru}", "syntax error", " at line 2 column 5"},
      {"\"\xff\"", "syntax error", ""},
  };
  for (const auto& c : cases) {
    auto doc = parse_json_document(c.text, DuplicateKeys::keep_last);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_TRUE(doc.error().text().starts_with(c.starts_with)) << doc.error().text();
    EXPECT_TRUE(doc.error().text().ends_with(c.ends_with)) << doc.error().text();
  }
  EXPECT_TRUE(parse_json_document(" \t\r\n{}\r\n ", DuplicateKeys::refuse));
}

// The value alone is read as the document reader reads it with duplicate
// keys kept last: the same value, and a refusal of the same texts.
TEST(JsonText, TheValueAloneReadsAsTheDocument) {
  const std::string texts[] = {
      R"({"a":1,"b":{"c":1,"c":2},"a":[3,{"d":[]}]})",
      R"([1,-2,3.5,18446744073709551615,"s\u00e9",true,false,null])",
      " \t\r\n{}\r\n ",
      nested(json_depth_limit),
      nested(json_depth_limit + 1),
      nested(1'000'000),
      R"({"a":1} x)",
      R"({"a":1)",
      "",
      "{\"a\":\"\xff\"}",
  };
  for (const auto& text : texts) {
    const auto document = parse_json_document(text, DuplicateKeys::keep_last);
    const auto value = parse_json_value(text);
    ASSERT_EQ(value.has_value(), document.has_value()) << text.substr(0, 40);
    if (value) {
      EXPECT_EQ(value->dump(), document->value.dump()) << text;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::support
