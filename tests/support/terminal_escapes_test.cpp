#include "support/text/terminal_escapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/text/control_characters.hpp"

namespace brindlemoor::support {
namespace {

using namespace std::string_view_literals;

TEST(TerminalEscapes, RemovesEachSequenceWholeInBothForms) {
  struct Case {
    std::string in;
    std::string control_sequences;  // what the first form keeps
    std::string with_os_commands;   // what the second keeps
  };
  const std::vector<Case> cases{
      {"a\x1b[1;31mb\x1b[0m", "ab", "ab"},
      {"a\x1b[12;3", "a", "a"},  // the text ends inside the sequence
      {"a\x1b"
       "7b",
       "ab", "ab"},
      {"\x1b(Bx", "Bx", "Bx"},
      {"a\x1b\xc3\xa9z", "az", "az"},  // ESC and a two-byte character
      {"a\x1b\xff"
       "z",
       "az", "az"},  // ESC and a byte that starts no character
      {"end\x1b", "end", "end"},
      {"\x1b", "", ""},
      {"a\x1b]0;title\x07"
       "b",
       "a0;title\x07"
       "b",
       "ab"},
      {"a\x1b]8;;http://x\x1b\\b", "a8;;http://xb", "ab"},
      {"\x1b]0;ti\x1bxtle\x07rest", "0;title\x07rest", "rest"},
      {"a\x1b]never ends", "anever ends", "a"},
      {"plain \xc3\xa9 \xff", "plain \xc3\xa9 \xff", "plain \xc3\xa9 \xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_escape_sequences(c.in, EscapeForms::control_sequences), c.control_sequences) << c.in;
    EXPECT_EQ(remove_escape_sequences(c.in, EscapeForms::with_os_commands), c.with_os_commands) << c.in;
  }
}

// The form of the readers that show text to a person: an escape goes with
// everything up to its first ASCII letter, whatever sequence it begins.
TEST(TerminalEscapes, RemovesThroughTheFirstLetter) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a\x1b[1;31mb\x1b[0m", "ab"},
      {"a\x1b]0;title\x07"
       "b",
       "a"
       "itle\x07"
       "b"},
      {"a\x1b[12;3", "a"},  // no letter: the rest goes
      {"\x1b\xc3\xa9zx", "x"},
      {"end\x1b", "end"},
  };
  for (const auto& [in, kept] : cases) {
    EXPECT_EQ(remove_escape_sequences(in, EscapeForms::through_first_letter), kept) << in;
  }
}

TEST(TerminalEscapes, TheEndOfOneSequence) {
  EXPECT_EQ(escape_sequence_end("\x1b[0mx", 0, EscapeForms::control_sequences), 4U);
  EXPECT_EQ(escape_sequence_end("\x1b"
                                "cx",
                                0, EscapeForms::control_sequences),
            2U);
  EXPECT_EQ(escape_sequence_end("ab\x1b", 2, EscapeForms::control_sequences), 3U);
  EXPECT_EQ(escape_sequence_end("\x1b]t\x1b\\x", 0, EscapeForms::with_os_commands), 5U);
}

TEST(ControlCharacters, OneCharacterIsAControlCharacter) {
  for (const std::string_view control : {"\x00"sv, "\x1f"sv, "\x7f"sv, "\xc2\x80"sv, "\xc2\x9f"sv}) {
    EXPECT_TRUE(is_control_character(control)) << control;
  }
  for (const std::string_view other : {"", " ", "a", "\xc2\xa0", "\xc3\xa9", "\xe2\x80\x8e", "\xc2"}) {
    EXPECT_FALSE(is_control_character(other)) << other;
  }
}

}  // namespace
}  // namespace brindlemoor::support
