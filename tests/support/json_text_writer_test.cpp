#include "support/json/json_text_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brindlemoor::support {
namespace {

std::string library_dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Text known to be well formed is written as the checking writer writes it.
std::string well_formed_written(const std::string& text) {
  std::string written;
  append_well_formed_json_string(written, text);
  return written;
}

TEST(JsonTextWriter, StringsAreTheLibrarysBytes) {
  const std::string long_plain(100, 'a');
  std::string every_ascii_byte;
  for (int byte = 0; byte < 0x80; ++byte) every_ascii_byte.push_back(static_cast<char>(byte));
  const std::vector<std::string> texts = {
      every_ascii_byte,
      "\x1B[32mok\x1B[0m\r\n\x1B]0;title\x07",
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\x09\x0A\x0C\x0D\x1F del \x7F nul ") + '\0' + "end",
      "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
      long_plain + "\n" + long_plain + "\"" + long_plain.substr(0, 15),
      long_plain + "\xC3\xA9" + long_plain,
      // Ill-formed: cut sequences, stray continuation bytes, overlong forms, surrogates.
      "cut \xE6\x97",
      "stray \x80\xBF here",
      "overlong \xC0\xAF and \xE0\x80\xAF",
      "surrogate \xED\xA0\x80",
      long_plain + "\xFF" + long_plain + "\n",
  };
  for (const auto& text : texts) {
    std::string written;
    append_json_string(written, text);
    EXPECT_EQ(written, library_dump(nlohmann::ordered_json(text))) << testing::PrintToString(text);
  }
}

// Each byte that needs escaping, a character of several bytes and ill-formed
// sequences, at every place in and around two sixteen-byte blocks of plain text.
TEST(JsonTextWriter, EscapesAtEveryPlaceOfABlock) {
  const std::vector<std::string> specials = {
      "\"", "\\", "\n", "\x1B", std::string(1, '\0'), "\xC3\xA9", "\xF0\x9F\x98\x80", "\x1B\"\n", "\b\f\r\t\x7F",
      "\xE6\x97\xA5\x1B\xC3\xA9\\",
      // Ill-formed: a stray continuation byte, a cut character, an overlong form, a surrogate, 0xFF.
      "\x80", "\xE6\x97", "\xC0\xAF", "\xED\xA0\x80", "\xFF\n"};
  for (std::size_t special = 0; special < specials.size(); ++special) {
    const bool well_formed = special < 10;
    for (std::size_t at = 0; at <= 34; ++at) {
      std::string text(34, 'x');
      text.insert(at, specials[special]);
      std::string written;
      append_json_string(written, text);
      EXPECT_EQ(written, library_dump(nlohmann::ordered_json(text))) << testing::PrintToString(text);
      if (well_formed) {
        EXPECT_EQ(well_formed_written(text), written) << testing::PrintToString(text);
      }
    }
  }
}

// Texts longer than the writer's working pieces, appended after what the
// answer already holds: characters and escapes fall across piece ends, and
// an ill-formed byte late in the text still gives the library's bytes.
TEST(JsonTextWriter, LongTextsAppendAfterWhatIsWritten) {
  std::string terminal_like;
  for (std::size_t line = 0; terminal_like.size() < 100'000; ++line) {
    terminal_like += "[" + std::to_string(line) + "] caf\xC3\xA9 \x1B[32mok\x1B[0m \"q\" \\ \xF0\x9F\x98\x80\r\n";
  }
  // Three bytes a character: piece ends, a power of two, cut through them.
  std::string wide;
  while (wide.size() < 70'000) wide += "\xE6\x97\xA5";
  std::string controls(50'000, '\x01');
  const std::vector<std::string> texts = {terminal_like, wide, controls, terminal_like + "\xFF" + "tail",
                                          std::string(40'000, 'a') + "\xE6\x97"};
  for (const auto& text : texts) {
    std::string written = "{\"data\":";
    append_json_string(written, text);
    EXPECT_EQ(written, "{\"data\":" + library_dump(nlohmann::ordered_json(text))) << text.size();
  }
  for (const auto& text : {terminal_like, wide, controls}) {
    EXPECT_EQ(well_formed_written(text), library_dump(nlohmann::ordered_json(text))) << text.size();
  }
}

// Plain runs, escapes, characters of one to four bytes and ill-formed bytes
// mixed at random, so that every one lands at every place of a block, at a
// block's end and across it.
TEST(JsonTextWriter, MixedTextsMatchTheLibrary) {
  const std::vector<std::string> pieces = {"a",
                                           "plain text ",
                                           "\r\n",
                                           "\x1B[0m",
                                           "\"",
                                           "\\",
                                           std::string(1, '\0'),
                                           "\xC3\xA9",
                                           "\xE6\x97\xA5",
                                           "\xF0\x9F\x98\x80",
                                           "\x7F",
                                           "\t"};
  const std::vector<std::string> ill_formed = {"\x80", "\xE6\x97", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xE0\x80\xAF"};
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t length = 1 + random() % 300;
    while (text.size() < length) text += pieces[random() % pieces.size()];
    const bool well_formed = round % 4 != 3;
    if (!well_formed) text.insert(random() % text.size(), ill_formed[random() % ill_formed.size()]);
    std::string written;
    append_json_string(written, text);
    ASSERT_EQ(written, library_dump(nlohmann::ordered_json(text))) << testing::PrintToString(text);
    if (well_formed) {
      ASSERT_EQ(well_formed_written(text), written) << testing::PrintToString(text);
    }
  }
}

TEST(JsonTextWriter, NestingNumbersAndValuesMatchTheLibrarysDump) {
  std::string text;
  JsonTextWriter out(text);
  out.begin_object();
  out.key("a");
  out.number(std::int64_t{-42});
  out.key("b");
  out.begin_array();
  out.number(std::uint64_t{18446744073709551615U});
  out.boolean(false);
  out.null();
  out.begin_object();
  out.end_object();
  out.begin_array();
  out.end_array();
  out.end_array();
  out.key("c");
  out.value(nlohmann::ordered_json{{"z", 1.5}, {"y", {1, 2}}});
  out.key("d");
  out.raw(R"({"r":true})");
  out.key("e\n");
  out.string("v");
  out.end_object();

  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  expected["a"] = -42;
  expected["b"] = {18446744073709551615U, false, nullptr, nlohmann::ordered_json::object(),
                   nlohmann::ordered_json::array()};
  expected["c"] = nlohmann::ordered_json{{"z", 1.5}, {"y", {1, 2}}};
  expected["d"] = {{"r", true}};
  expected["e\n"] = "v";
  EXPECT_EQ(text, library_dump(expected));
}

// Trees walked by the writer against the library's own dump of them, in
// both kinds of object (sorted and in insertion order).
TEST(JsonTextWriter, TreesAreWrittenAsTheLibraryDumpsThem) {
  const std::string ill_formed = "cut \xE6\x97 stray \x80";
  const std::string tricky_key = std::string("k\"\\\n\x01 caf\xC3\xA9 ") + ill_formed;
  const std::vector<nlohmann::json> values = {
      nullptr,
      true,
      false,
      0,
      -9223372036854775807 - 1,
      18446744073709551615U,
      0.0,
      -0.0,
      1.1,
      1e300,
      -2.5e-7,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      "",
      ill_formed,
      nlohmann::json::object(),
      nlohmann::json::array(),
      nlohmann::json::binary({1, 2, 3}, 7),
      {{"b", {1, 2.5, "x", nullptr}},
       {"a", {{"nested", {{"deep", nlohmann::json::array()}}}}},
       {tricky_key, ill_formed}},
      {nlohmann::json::object(), {{"z", false}}, {{}, {1}}, "\xF0\x9F\x98\x80 \x1B[0m"},
  };
  for (const auto& value : values) {
    std::string written;
    append_json_value(written, value);
    EXPECT_EQ(written, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << written;

    const nlohmann::ordered_json ordered =
        value.is_object() ? nlohmann::ordered_json{{"z", 1}, {"a", value}} : nlohmann::ordered_json(value);
    std::string ordered_written;
    append_json_value(ordered_written, ordered);
    EXPECT_EQ(ordered_written, library_dump(ordered)) << ordered_written;
  }
}

}  // namespace
}  // namespace brindlemoor::support
