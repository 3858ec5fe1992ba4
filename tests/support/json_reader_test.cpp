#include "support/json/json_reader.hpp"
#include "support/json/stored_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <variant>

namespace brindlemoor::support {
namespace {

using nlohmann::json;

enum class Colour { red, blue };

std::span<const std::string_view> enum_names(Tag<Colour>) {
  static constexpr std::array<std::string_view, 2> names{"red", "blue"};
  return names;
}

// One variant refuses undeclared keys, the other passes over them.
struct Circle {
  double radius = 0;
  std::optional<Colour> colour;
};
struct Square {
  std::string name;
  std::int64_t side = 0;
};
struct Shape {
  std::variant<Circle, Square> value;
};

const RecordReader<Circle>& record_reader(Tag<Circle>) {
  static const RecordReader<Circle> reader("Shape::Circle", UnknownKeys::refuse,
                                           {field("radius", &Circle::radius), field("colour", &Circle::colour)});
  return reader;
}

const RecordReader<Square>& record_reader(Tag<Square>) {
  static const RecordReader<Square> reader("Shape::Square", UnknownKeys::ignore,
                                           {field("name", &Square::name), field("side", &Square::side)});
  return reader;
}

const TaggedReader<Shape>& tagged_reader(Tag<Shape>) {
  static const TaggedReader<Shape> reader(
      "Shape", "type", {tagged_variant<Shape, Circle>("circle"), tagged_variant<Shape, Square>("square")});
  return reader;
}

struct Drawing {
  std::vector<Shape> shapes;
  std::vector<Shape> pair;
};

const RecordReader<Drawing>& record_reader(Tag<Drawing>) {
  static const RecordReader<Drawing> reader(
      "Drawing", UnknownKeys::refuse,
      {field("shapes", &Drawing::shapes), fixed_length_field("pair", &Drawing::pair, 2)});
  return reader;
}

std::string shape_failure(const json& value) {
  auto read = tagged_reader(Tag<Shape>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

TEST(TaggedUnion, SelectsTheVariantByItsTagWhereverItStands) {
  for (const char* text :
       {R"({"type":"circle","radius":2,"colour":"blue"})", R"({"colour":"blue","radius":2,"type":"circle"})"}) {
    auto read = tagged_reader(Tag<Shape>{}).read(json::parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error().text;
    const auto* circle = std::get_if<Circle>(&read->value);
    ASSERT_NE(circle, nullptr) << text;
    EXPECT_EQ(circle->radius, 2.0);
    EXPECT_EQ(circle->colour, Colour::blue);
  }
  auto square = tagged_reader(Tag<Shape>{}).read(json{{"type", "square"}, {"name", "n"}, {"side", 3}, {"x", 1}});
  ASSERT_TRUE(square);
  EXPECT_EQ(std::get<Square>(square->value).side, 3);
}

TEST(TaggedUnion, ReportsTheTagBeforeAnyOtherMember) {
  struct Case {
    json value;
    std::string expected;
  };
  const Case cases[] = {
      {json("circle"), "invalid type: string \"circle\", expected internally tagged enum Shape"},
      {json(nullptr), "invalid type: null, expected internally tagged enum Shape"},
      {json::array({"circle", 1}), "invalid type: sequence, expected internally tagged enum Shape"},
      {json{{"radius", "wrong"}}, "missing field `type`"},
      {json{{"type", 0}, {"radius", "wrong"}}, "invalid type: integer `0`, expected variant identifier"},
      {json{{"type", nullptr}}, "invalid type: null, expected variant identifier"},
      {json{{"type", json{{"circle", nullptr}}}}, "invalid type: map, expected variant identifier"},
      {json{{"type", "Circle"}, {"radius", 1}}, "unknown variant `Circle`, expected `circle` or `square`"},
      {json{{"type", "oval"}, {"radius", "wrong"}}, "unknown variant `oval`, expected `circle` or `square`"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_failure(c.value), c.expected) << c.value.dump();
}

TEST(TaggedUnion, ReadsTheVariantByItsOwnRecordRules) {
  struct Case {
    json value;
    std::string expected;
  };
  const Case cases[] = {
      // The tag is not one of the variant's keys, so a refusing variant
      // neither refuses it nor lists it.
      {json{{"type", "circle"}, {"radius", 1}, {"side", 2}}, "unknown field `side`, expected `radius` or `colour`"},
      {json{{"type", "circle"}}, "missing field `radius`"},
      {json{{"type", "square"}}, "missing field `name`"},
      {json{{"type", "square"}, {"name", 5}, {"side", 1}}, "invalid type: integer `5`, expected a string"},
      {json{{"type", "circle"}, {"radius", 1}, {"colour", "green"}},
       "unknown variant `green`, expected `red` or `blue`"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_failure(c.value), c.expected) << c.value.dump();

  auto failure = tagged_reader(Tag<Shape>{}).read(json{{"type", "square"}, {"name", 5}, {"side", 1}});
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().member, "name");
}

TEST(TaggedUnion, NestsInListsAndRecords) {
  const json circle{{"type", "circle"}, {"radius", 1}};
  const json square{{"type", "square"}, {"name", "s"}, {"side", 2}};
  auto read =
      record_reader(Tag<Drawing>{}).read(json{{"shapes", {circle, square, circle}}, {"pair", {square, circle}}});
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->shapes.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Square>(read->shapes[1].value));
  ASSERT_EQ(read->pair.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Circle>(read->pair[1].value));

  auto bad = record_reader(Tag<Drawing>{})
                 .read(json{{"shapes", {circle, json{{"type", "oval"}}}}, {"pair", {circle, circle}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "unknown variant `oval`, expected `circle` or `square`");
  EXPECT_EQ(bad.error().member, "shapes");
}

TEST(FixedLengthField, RefusesAnyOtherLength) {
  const json circle{{"type", "circle"}, {"radius", 1}};
  struct Case {
    json pair;
    std::string expected;
  };
  const Case cases[] = {
      {json::array(), "invalid length 0, expected an array of length 2"},
      {json::array({circle}), "invalid length 1, expected an array of length 2"},
      {json::array({circle, circle, circle}), "invalid length 3, expected an array of length 2"},
      {json::object(), "invalid type: map, expected an array of length 2"},
      {json(nullptr), "invalid type: null, expected an array of length 2"},
      // A bad element of a short list is reported as itself.
      {json::array({json{{"type", "circle"}}}), "missing field `radius`"},
  };
  for (const auto& c : cases) {
    auto read = record_reader(Tag<Drawing>{}).read(json{{"shapes", json::array()}, {"pair", c.pair}});
    ASSERT_FALSE(read) << c.pair.dump();
    EXPECT_EQ(read.error().text, c.expected) << c.pair.dump();
  }
}

// Each member takes its fallback when it is missing or of another type.
struct LenientBody {
  std::string text;
  bool submit = true;
  std::optional<std::int64_t> count;
  bool operator==(const LenientBody&) const = default;
};

const RecordReader<LenientBody>& record_reader(Tag<LenientBody>) {
  using R = LenientBody;
  static const RecordReader<R> reader(
      "LenientBody", UnknownKeys::ignore,
      {stored_field("text", &R::text), stored_field("submit", &R::submit, true), stored_field("count", &R::count)});
  return reader;
}

TEST(LenientField, TakesItsFallbackForAMissingOrMistypedValue) {
  struct Case {
    json body;
    LenientBody expected;
  };
  const Case cases[] = {
      {json::object(), {"", true, std::nullopt}},
      {{{"text", "hi"}, {"submit", false}, {"count", 3}}, {"hi", false, 3}},
      {{{"text", 5}, {"submit", "no"}, {"count", "3"}}, {"", true, std::nullopt}},
      {{{"text", nullptr}, {"submit", nullptr}, {"count", nullptr}}, {"", true, std::nullopt}},
      {{{"text", json::array({"x"})}, {"submit", 0}, {"count", 1.5}}, {"", true, std::nullopt}},
      {{{"other", 1}, {"text", "kept"}, {"submit", false}}, {"kept", false, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto read = record_reader(Tag<LenientBody>{}).read(c.body);
    ASSERT_TRUE(read) << c.body.dump() << ": " << read.error().text;
    EXPECT_EQ(*read, c.expected) << c.body.dump();
  }
  const LenientBody written{"a", false, 2};
  EXPECT_EQ(record_reader(Tag<LenientBody>{}).write(written).dump(), R"({"text":"a","submit":false,"count":2})");
}

// Every kind of field, with values whose written forms differ most.
struct Sample {
  std::string text;
  std::optional<std::string> none;
  std::optional<std::string> left_out;
  bool flag = false;
  std::uint8_t small = 0;
  std::int64_t big = 0;
  double real = 0;
  double not_finite = 0;
  Colour colour = Colour::red;
  std::optional<Colour> maybe;
  std::vector<std::string> texts;
  std::map<std::string, std::string> labels;
  json tree;
  Drawing drawing;
  Square part;
  Colour worded = Colour::blue;
};

struct SampleWords {
  static constexpr std::array<std::string_view, 2> words{"off", "on"};
};
constexpr std::array<std::string_view, 2> colour_words{"scarlet", "azure"};

const RecordReader<Sample>& record_reader(Tag<Sample>) {
  using R = Sample;
  static const RecordReader<R> reader(
      "Sample", UnknownKeys::ignore,
      {field("text", &R::text), field("none", &R::none), left_out_when_none(field("leftOut", &R::left_out)),
       worded_flag_field<SampleWords>("flag", &R::flag), field("small", &R::small), field("big", &R::big),
       field("real", &R::real), field("notFinite", &R::not_finite), field("colour", &R::colour),
       field("maybe", &R::maybe), field("texts", &R::texts), field("labels", &R::labels), field("tree", &R::tree),
       field("drawing", &R::drawing), part_field("side", &R::part, &Square::side),
       worded_field("worded", &R::worded, colour_words),
       derived_field<R>("textCount", [](const R& r) { return r.texts.size(); }),
       left_out_when(field("gone", &R::maybe), [](const R& r) { return !r.flag; })});
  return reader;
}

std::string text_of(const Sample& sample) {
  std::string text;
  JsonTextWriter out(text);
  record_reader(Tag<Sample>{}).write_text(out, sample);
  return text;
}

TEST(TextWriting, WritesTheBytesOfTheTreesDump) {
  Sample plain;
  Sample full;
  full.text = "say \"hi\"\n\x01 caf\xc3\xa9 \xff";
  full.left_out = "here";
  full.flag = true;
  full.small = 255;
  full.big = std::numeric_limits<std::int64_t>::min();
  full.real = 0.1;
  full.not_finite = std::numeric_limits<double>::infinity();
  full.maybe = Colour::blue;
  full.texts = {"a", "\x7f"};
  full.labels = {{"z", "1"}, {"a", "2"}};
  full.tree = {{"b", json::array({1.5, nullptr})}, {"a", json::object()}};
  full.drawing.shapes = {Shape{Circle{2.5, Colour::red}}, Shape{Square{"s", -3}}};
  full.part.side = 7;
  for (const auto* sample : {&plain, &full}) {
    EXPECT_EQ(text_of(*sample),
              record_reader(Tag<Sample>{}).write(*sample).dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

TEST(TextWriting, LetsTheCallerWriteAFieldInItsPlace) {
  const auto& table = record_reader(Tag<Sample>{});
  const std::size_t texts_at = table.position_of(&Sample::texts);
  ASSERT_LT(texts_at, table.keys().size());
  EXPECT_EQ(table.keys()[texts_at], "texts");
  // A member no field writes by itself has no place.
  EXPECT_EQ(table.position_of(&Sample::part), table.keys().size());

  Sample sample;
  sample.texts = {"kept out"};
  std::string text;
  JsonTextWriter out(text);
  table.write_text(out, sample, [&](std::size_t at, JsonTextWriter& value) {
    if (at == texts_at) value.raw("[\"own\"]");
    return at == texts_at;
  });
  auto expected = table.write(sample);
  expected["texts"] = json::array({"own"});
  EXPECT_EQ(text, expected.dump());
}

}  // namespace
}  // namespace brindlemoor::support
