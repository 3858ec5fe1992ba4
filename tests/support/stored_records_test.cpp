#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json/stored_records.hpp"

namespace brindlemoor::support::stored_records {
namespace {

using nlohmann::json;

struct Pin {
  std::optional<std::string> label;
  bool operator==(const Pin&) const = default;
};

const RecordReader<Pin>& record_reader(Tag<Pin>) {
  static const RecordReader<Pin> reader("Pin", UnknownKeys::ignore, {stored_field("label", &Pin::label)});
  return reader;
}

struct Board {
  std::string title;
  std::optional<bool> shared;
  std::vector<std::string> tags;
  std::optional<Pin> cover;
  std::optional<std::vector<Pin>> pins;
  bool operator==(const Board&) const = default;
};

const RecordReader<Board>& record_reader(Tag<Board>) {
  static const RecordReader<Board> reader(
      "Board", UnknownKeys::ignore,
      {stored_field("title", &Board::title), stored_field("shared", &Board::shared), stored_field("tags", &Board::tags),
       stored_field("cover", &Board::cover), stored_field("pins", &Board::pins)});
  return reader;
}

TEST(StoredRecords, EachMemberOfAnotherKindReadsAsAbsentAndNothingIsRefused) {
  const struct {
    json stored;
    Board read;
  } cases[] = {
      {json{{"title", "t"}, {"shared", true}, {"tags", {"a"}}, {"cover", {{"label", "c"}}}, {"pins", json::array()}},
       {"t", true, {"a"}, Pin{"c"}, std::vector<Pin>{}}},
      {json{{"title", 5}, {"shared", "yes"}, {"tags", "a"}, {"cover", "c"}, {"pins", {{"x", 1}}}},
       {"", std::nullopt, {}, std::nullopt, std::nullopt}},
      // A list keeps its length: an element of another kind is its empty value.
      {json{{"tags", {"a", 1, nullptr, "b"}}, {"pins", {{{"label", "p"}}, "q", {{"label", 2}}}}},
       {"", std::nullopt, {"a", "", "", "b"}, std::nullopt, std::vector<Pin>{Pin{"p"}, Pin{}, Pin{}}}},
      // A record in array form is no record here.
      {json{{"cover", {"c"}}, {"unknown", 1}}, {}},
      {json::array({"t", true}), {}},
      {json("board"), {}},
      {json(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_stored<Board>(c.stored), c.read) << c.stored;
}

}  // namespace
}  // namespace brindlemoor::support::stored_records
