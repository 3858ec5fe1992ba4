#include "workspaces/records/stored_order.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::workspaces {
namespace {

TEST(StoredOrderText, ReadsArraysOfStringsAndNothingElse) {
  using Ids = std::vector<std::string>;
  struct Case {
    std::string text;
    std::optional<Ids> expected;
  };
  const Case cases[] = {
      {R"(["a","b"])", Ids{"a", "b"}},
      {" [ \"a\" ,\n\t\"b\" ]\r\n", Ids{"a", "b"}},
      {"[]", Ids{}},
      {" [ ] ", Ids{}},
      {R"([""])", Ids{""}},
      {R"(["a\"b","c\\d"])", Ids{"a\"b", "c\\d"}},
      {R"(["\u00e9"])", Ids{"\xc3\xa9"}},
      {"[\"\xc3\xa9\"]", Ids{"\xc3\xa9"}},
      {"[\"a\x7f\"]", Ids{"a\x7f"}},
      {R"(["a",])", std::nullopt},
      {R"(["a"] x)", std::nullopt},
      {R"(["a",1])", std::nullopt},
      {R"(["a",null])", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
      {R"(["a")", std::nullopt},
      {R"(["a)", std::nullopt},
      {R"("a")", std::nullopt},
      {"", std::nullopt},
      {"[\"a\tb\"]", std::nullopt},
      {"[\"\xff\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_string_list_json(c.text), c.expected);
  }
}

}  // namespace
}  // namespace brindlemoor::workspaces
