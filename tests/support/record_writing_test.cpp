#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json/json_reader.hpp"

namespace brindlemoor::support::record_writing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

enum class Weather { calm, stormy };

std::span<const std::string_view> enum_names(Tag<Weather>) {
  static constexpr std::array<std::string_view, 2> names{"calm", "stormy"};
  return names;
}

struct Spot {
  double x = 0;
  double y = 0;
  bool operator==(const Spot&) const = default;
};

const RecordReader<Spot>& record_reader(Tag<Spot>) {
  static const RecordReader<Spot> reader("Spot", UnknownKeys::refuse, {field("x", &Spot::x), field("y", &Spot::y)});
  return reader;
}

struct Pen {
  std::string ink;
  bool operator==(const Pen&) const = default;
};
struct Brush {
  Weather weather = Weather::calm;
  std::optional<std::string> bristle;
  bool operator==(const Brush&) const = default;
};
struct Tool {
  std::variant<Pen, Brush> value;
  bool operator==(const Tool&) const = default;
};

const RecordReader<Pen>& record_reader(Tag<Pen>) {
  static const RecordReader<Pen> reader("Tool::Pen", UnknownKeys::refuse, {field("ink", &Pen::ink)});
  return reader;
}

const RecordReader<Brush>& record_reader(Tag<Brush>) {
  static const RecordReader<Brush> reader(
      "Tool::Brush", UnknownKeys::refuse,
      {field("weather", &Brush::weather), left_out_when_none(field("bristle", &Brush::bristle))});
  return reader;
}

const TaggedReader<Tool>& tagged_reader(Tag<Tool>) {
  static const TaggedReader<Tool> reader("Tool", "kind",
                                         {tagged_variant<Tool, Pen>("pen"), tagged_variant<Tool, Brush>("brush")});
  return reader;
}

// Keys deliberately out of alphabetical order, so that declared order shows.
struct Sketch {
  std::string title;
  std::optional<std::string> note;     // written as null when none
  std::optional<std::string> caption;  // left out when none
  Weather weather = Weather::calm;
  std::vector<Weather> forecast;
  std::optional<Spot> origin;
  std::vector<Spot> spots;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;
  std::int64_t count = 0;
  std::uint16_t port = 0;
  std::optional<std::int64_t> limit;
  bool shown = false;
  double scale = 0;
  std::vector<Tool> tools;
  bool operator==(const Sketch&) const = default;
};

const RecordReader<Sketch>& record_reader(Tag<Sketch>) {
  using R = Sketch;
  static const RecordReader<R> reader(
      "Sketch", UnknownKeys::refuse,
      {field("title", &R::title), field("note", &R::note), left_out_when_none(field("caption", &R::caption)),
       field("weather", &R::weather), field("forecast", &R::forecast), field("origin", &R::origin),
       field("spots", &R::spots), field("tags", &R::tags), field("labels", &R::labels), field("count", &R::count),
       field("port", &R::port), field("limit", &R::limit), field("shown", &R::shown), field("scale", &R::scale),
       field("tools", &R::tools)});
  return reader;
}

Sketch full_sketch() {
  return Sketch{.title = "harbour",
                .note = "dawn",
                .caption = "from the pier",
                .weather = Weather::stormy,
                .forecast = {Weather::calm, Weather::stormy},
                .origin = Spot{1.5, -2},
                .spots = {Spot{0, 0}, Spot{3, 4.25}},
                .tags = {"sea", "boats"},
                .labels = {{"z", "last"}, {"a", "first"}},
                .count = -7,
                .port = 8080,
                .limit = 3,
                .shown = true,
                .scale = 0.5,
                .tools = {Tool{Pen{"black"}}, Tool{Brush{Weather::calm, "sable"}}, Tool{Brush{}}}};
}

TEST(RecordWriting, WritesDeclaredKeysInDeclaredOrderWithEachValueInItsReadForm) {
  struct Case {
    const char* name;
    Sketch sketch;
    const char* text;
  };
  const Case cases[] = {
      {"every member set", full_sketch(),
       R"({"title":"harbour","note":"dawn","caption":"from the pier","weather":"stormy","forecast":["calm","stormy"],)"
       R"("origin":{"x":1.5,"y":-2.0},"spots":[{"x":0.0,"y":0.0},{"x":3.0,"y":4.25}],"tags":["sea","boats"],)"
       R"("labels":{"a":"first","z":"last"},"count":-7,"port":8080,"limit":3,"shown":true,"scale":0.5,)"
       R"("tools":[{"kind":"pen","ink":"black"},{"kind":"brush","weather":"calm","bristle":"sable"},)"
       R"({"kind":"brush","weather":"calm"}]})"},
      {"nones and empties", Sketch{},
       R"({"title":"","note":null,"weather":"calm","forecast":[],"origin":null,"spots":[],"tags":[],"labels":{},)"
       R"("count":0,"port":0,"limit":null,"shown":false,"scale":0.0,"tools":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ordered_json written = write_record<ordered_json>(c.sketch);
    EXPECT_EQ(written.dump(), c.text);
    // The sorted form holds the same members, only in key order.
    EXPECT_EQ(write_record<json>(c.sketch), json::parse(c.text));
    auto read = record_reader(Tag<Sketch>{}).read(json::parse(written.dump()));
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(*read, c.sketch);
  }
}

TEST(RecordWriting, WritesANumberThatIsNotFiniteAsNull) {
  for (double value : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const auto written = write_record<ordered_json>(Spot{value, 1});
    EXPECT_TRUE(written["x"].is_null()) << written.dump();
    EXPECT_EQ(written["y"], 1.0);
  }
}

TEST(RecordWriting, WritesATaggedUnionWithItsTagFirst) {
  const auto written = write_record<ordered_json>(Tool{Brush{Weather::stormy, std::nullopt}});
  EXPECT_EQ(written.dump(), R"({"kind":"brush","weather":"stormy"})");
  EXPECT_EQ(write_records(std::vector<Tool>{Tool{Pen{"red"}}}).dump(), R"([{"kind":"pen","ink":"red"}])");
}

// A record whose written form leans on the writing rules beyond plain members.
struct Frame {
  Spot corner;
  std::vector<std::string> names;
  Weather weather = Weather::calm;
  std::string caption;  // written only when stormy
  std::uint8_t layer = 0;
  bool operator==(const Frame&) const = default;
};

constexpr std::array<std::string_view, 2> frame_weather_words{"clear", "wild"};

const RecordReader<Frame>& record_reader(Tag<Frame>) {
  using R = Frame;
  static const RecordReader<R> reader(
      "Frame", UnknownKeys::refuse,
      {part_field("left", &R::corner, &Spot::x), field("names", &R::names),
       derived_field<R>("count", [](const R& r) { return static_cast<std::uint64_t>(r.names.size()); }),
       worded_field<R, Weather>("weather", &R::weather, frame_weather_words),
       left_out_when(defaulted_field("caption", &R::caption, std::string()),
                     [](const R& r) { return r.weather != Weather::stormy; }),
       field("layer", &R::layer)});
  return reader;
}

TEST(RecordWriting, WritesPartsDerivedMembersOwnWordsAndMembersLeftOutByState) {
  struct Case {
    const char* name;
    Frame frame;
    const char* text;
  };
  const Case cases[] = {
      {"stormy: the caption is written", Frame{Spot{2.5, 9}, {"a", "b"}, Weather::stormy, "gale", 7},
       R"({"left":2.5,"names":["a","b"],"count":2,"weather":"wild","caption":"gale","layer":7})"},
      {"calm: the caption is left out, even when set", Frame{Spot{0, 0}, {}, Weather::calm, "unseen", 0},
       R"({"left":0.0,"names":[],"count":0,"weather":"clear","layer":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_record<ordered_json>(c.frame).dump(), c.text);
  }
  // Reading takes the part's member and the words back and passes over what is derived.
  auto read = record_reader(Tag<Frame>{}).read(json::parse(cases[0].text));
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(*read, (Frame{Spot{2.5, 0}, {"a", "b"}, Weather::stormy, "gale", 7}));
  EXPECT_FALSE(record_reader(Tag<Frame>{}).read(json::parse(R"({"left":1,"names":[],"weather":"calm","layer":0})")));
  EXPECT_FALSE(record_reader(Tag<Frame>{}).read(json::parse(R"({"left":1,"names":[],"weather":"wild","layer":256})")));
}

}  // namespace
}  // namespace brindlemoor::support::record_writing
