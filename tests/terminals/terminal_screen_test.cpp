#include "terminals/output/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::terminals::terminal_screen_test {
namespace {

// Output of the kinds agents draw: colours, cursor positioning, erasing,
// scrolling, titles, the alternate screen, characters of two, three and
// four bytes and wide ones.
std::string busy_output() {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += "\x1b[32mline " + std::to_string(i) + "\x1b[0m caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\n";
    if (i % 7 == 0) text += "\x1b]0;title " + std::to_string(i) + "\x07\x1b[3;5Hover\x1b[K\x1b[40;1H";
    if (i % 11 == 0) text += "\x1b[?1049h\x1b[Hfull screen\x1b[2;9Hthere\x1b[?1049l";
    if (i % 13 == 0) text += "\x1b[2;20r\x1b[5;1H\x1b[3Minside\x1b[r\x1b[40;1H";
  }
  return text + "Do you\x1b[8Gtrust\x1b[14Gthe\x1b[18Gfiles?";
}

TEST(TerminalScreen, OutputFedInPiecesCutAnywhereDrawsTheSameScreen) {
  const std::string output = busy_output();
  TerminalScreen whole(60, 40);
  whole.feed(output);
  std::mt19937 random(5);
  for (int round = 0; round < 50; ++round) {
    TerminalScreen pieces(60, 40);
    for (std::size_t at = 0; at < output.size();) {
      const std::size_t length = std::min<std::size_t>(random() % 9, output.size() - at);
      pieces.feed(std::string_view(output).substr(at, length));
      at += length;
    }
    ASSERT_EQ(pieces.lines_with_scrollback(), whole.lines_with_scrollback()) << round;
    ASSERT_EQ(pieces.cursor().row, whole.cursor().row);
    ASSERT_EQ(pieces.cursor().column, whole.cursor().column);
  }
  EXPECT_EQ(whole.visible_lines().back(), "Do you trust the files?");
}

TEST(TerminalScreen, KeepsSizeCursorAndWideCharacters) {
  TerminalScreen screen(10, 4);
  EXPECT_EQ(screen.columns(), 10U);
  EXPECT_EQ(screen.rows(), 4U);
  // Two wide characters take four cells; the third does not fit and wraps.
  screen.feed(
      "abc\xE6\x97\xA5\xE6\x9C\xAC"
      "cd\xE6\x97\xA5");
  EXPECT_EQ(screen.visible_lines()[0],
            "abc\xE6\x97\xA5\xE6\x9C\xAC"
            "cd");
  EXPECT_EQ(screen.visible_lines()[1], "\xE6\x97\xA5");
  EXPECT_EQ(screen.cursor().row, 1U);
  EXPECT_EQ(screen.cursor().column, 2U);
  // Overwriting half of a wide character leaves a blank for the other half.
  screen.feed("\x1b[1;5Hx");
  EXPECT_EQ(screen.visible_lines()[0],
            "abc x\xE6\x9C\xAC"
            "cd");
}

TEST(TerminalScreen, ResizingKeepsTheContentsAndTheCursorsRow) {
  TerminalScreen screen(10, 4);
  screen.feed("one\r\ntwo\r\nthree\r\nfour");
  screen.resize(3, 2);  // the rows above the cursor's go to the scrollback
  EXPECT_EQ(screen.visible_lines(), (std::vector<std::string>{"thr", "fou"}));
  EXPECT_EQ(screen.lines_with_scrollback(), (std::vector<std::string>{"one", "two", "thr", "fou"}));
  EXPECT_EQ(screen.cursor().row, 1U);
  EXPECT_EQ(screen.cursor().column, 2U);
  screen.resize(12, 3);
  screen.feed("\r\nfive and mo");
  EXPECT_EQ(screen.visible_lines(), (std::vector<std::string>{"thr", "fou", "five and mo"}));
}

// What xterm shows on its 80 × 24 screen for each sequence (confirmed on
// a real terminal): the rows from the top down to the last that holds
// anything, and the cursor. Fed whole and a byte at a time alike.
TEST(TerminalScreen, DrawsWhatXtermShows) {
  const std::string x78(78, 'x');
  const std::string e80(80, 'E');
  struct Case {
    std::string what, output;
    std::vector<std::string> rows;
    ScreenCursor cursor;
  };
  const std::vector<Case> cases{
      {"a combining mark joins the letter before it", "e\u0301x", {"e\u0301x"}, {0, 2}},
      {"a joiner between letters joins the first", "a\u200Db", {"a\u200Db"}, {0, 2}},
      {"an emoji joined by a joiner is one wide cell",
       "\U0001F468\u200D\U0001F469|",
       {"\U0001F468\u200D\U0001F469|"},
       {0, 3}},
      {"conjoining jamo make one syllable two cells wide", "\u1100\u1161\u11A8|", {"\u1100\u1161\u11A8|"}, {0, 3}},
      {"a mark with nothing before it on the line is dropped", "\u0301z", {"z"}, {0, 1}},
      {"without autowrap the last column is written over", "\x1b[?7l" + x78 + "abcdef", {x78 + "af"}, {0, 79}},
      {"autowrap on again wraps", "\x1b[?7l\x1b[?7h" + x78 + "abc", {x78 + "ab", "c"}, {1, 1}},
      {"insert mode shifts the line right", "abcdef\r\x1b[4hXY\x1b[4lZ", {"XYZbcdef"}, {0, 3}},
      {"insert mode pushes the end off the line",
       std::string(80, 'a') + "\r\x1b[4hbc",
       {"bc" + std::string(78, 'a')},
       {0, 2}},
      {"tab stops cleared and one set",
       "\x1b[3g\x1b[5G\x1bH\ra\tb\tc",
       {"a   b" + std::string(74, ' ') + "c"},
       {0, 79}},
      {"the tab stop at the cursor cleared", "\x1b[9G\x1b[0g\ra\tb", {"a" + std::string(15, ' ') + "b"}, {0, 17}},
      {"back tab to earlier stops", "\x1b[30Gx\x1b[Zy\x1b[2Zz", {std::string(16, ' ') + "z       y    x"}, {0, 17}},
      {"back tab stops at the first column", "abc\x1b[Zd", {"dbc"}, {0, 1}},
      {"origin mode counts rows in the scroll region",
       "\x1b[5;10r\x1b[?6hA\x1b[2;3HB\x1b[99;1HC",
       {"", "", "", "", "A", "  B", "", "", "", "C"},
       {9, 1}},
      {"origin mode off homes to the screen's corner", "\x1b[5;10r\x1b[?6h\x1b[?6lX", {"X"}, {0, 1}},
      {"the alignment pattern fills the screen", "ab\x1b[3;5r\x1b#8", std::vector<std::string>(24, e80), {0, 0}},
      {"mode 47 leaves the cursor where it stood", "ab\x1b[?47hcd\x1b[?47lef", {"ab  ef"}, {0, 6}},
      {"mode 47 shows the alternate screen", "ab\x1b[?47h\x1b[2;5Hcd", {"", "    cd"}, {1, 6}},
      {"mode 1047 leaves the cursor too", "ab\x1b[?1047h\x1b[2;2Hcd\x1b[?1047lef", {"ab", "   ef"}, {1, 5}},
      {"mode 1048 saves and restores the cursor",
       "ab\x1b[?1048h\x1b[3;3Hcd\x1b[?1048lef",
       {"abef", "", "  cd"},
       {0, 4}},
      {"mode 1049 restores the cursor it saved", "ab\x1b[?1049hcd\x1b[?1049lef", {"abef"}, {0, 4}},
      {"a soft reset ends insert mode", "\x1b[4h\x1b[?7l\x1b[!pab\rX", {"Xb"}, {0, 1}},
      {"line-drawing characters", "\x1b(0lqk\r\nx x\x1b(Bq", {"\u250C\u2500\u2510", "\u2502 \u2502q"}, {1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalScreen whole(80, 24);
    TerminalScreen bytes(80, 24);
    whole.feed(c.output);
    for (const char byte : c.output) bytes.feed(std::string_view(&byte, 1));
    for (const auto* screen : {&whole, &bytes}) {
      auto rows = screen->visible_lines();
      while (!rows.empty() && rows.back().empty()) rows.pop_back();
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(screen->cursor().row, c.cursor.row);
      EXPECT_EQ(screen->cursor().column, c.cursor.column);
    }
  }
}

// Marks stay with their character as the line changes around it, and go
// with it when it is written over.
TEST(TerminalScreen, JoinedMarksMoveAndGoWithTheirCharacter) {
  const std::string acute = "\u0301";
  const struct {
    std::string what, output, row;
  } cases[] = {
      {"inserted blanks move it", "ae" + acute + "\r\x1b[2@", "  ae" + acute},
      {"deleted characters move it", "abe" + acute + "c\r\x1b[2P", "e" + acute + "c"},
      {"deleting it takes its mark", "e" + acute + "bc\r\x1b[P", "bc"},
      {"writing over it drops its mark", "e" + acute + "\rx", "x"},
      {"a new mark on a written-over cell is its only one", "e" + acute + "\ro\u0308", "o\u0308"},
      {"erasing drops it", "e" + acute + "\r\x1b[K", ""},
      {"a wide character's mark follows it", "\u65E5\uFE0Fa", "\u65E5\uFE0Fa"},
  };
  for (const auto& c : cases) {
    TerminalScreen screen(20, 3);
    screen.feed(c.output);
    EXPECT_EQ(screen.visible_lines()[0], c.row) << c.what;
  }
  // A line gone to the scrollback keeps its marks; endless marks stay bounded.
  TerminalScreen screen(20, 2);
  std::string marks;
  for (int i = 0; i < 10'000; ++i) marks += acute;
  screen.feed("e" + acute + "\r\n\r\n\r\nx" + marks);
  EXPECT_EQ(screen.lines_with_scrollback()[0], "e" + acute);
  EXPECT_LT(screen.visible_lines()[1].size(), 100U);
}

TEST(TerminalScreen, ReadsTheScreenAsAPersonWouldForPrompts) {
  struct Case {
    std::string what, output;
    std::string text;
  };
  std::vector<Case> cases{
      {"cursor moves are blanks", "Yes,\x1b[9GI\x1b[11Gtrust\x1b[2;3Hthis folder", "yes, i trust this folder"},
      {"colours vanish", "\x1b[1menter\x1b[m to select", "enter to select"},
      {"a row that runs on is not split", "0123456789abcdefghijKLMNO", "0123456789abcdefghijklmno"},
      {"erased text is gone", "Allow this tool\r\x1b[2Kdone", "done"},
      {"the alternate screen alone", "main\x1b[?1049h\x1b[Halternate", "alternate"},
  };
  for (const auto& c : cases) {
    TerminalScreen screen(20, 5);
    screen.feed(c.output);
    EXPECT_EQ(screen.text_for_prompts().text, c.text) << c.what;
  }
}

TEST(TerminalScreen, TellsWhatWasDrawnSinceTheLastSubmittedInput) {
  TerminalScreen screen(40, 5);
  screen.feed("Continue? [y/n] ");
  EXPECT_TRUE(screen.text_for_prompts().holds_fresh("[y/n]"));
  const auto before = screen.version();
  screen.mark_input_submitted();
  EXPECT_NE(screen.version(), before);
  EXPECT_FALSE(screen.text_for_prompts().holds_fresh("[y/n]"));
  screen.feed("y\r\n");  // the echo next to it draws no part of it
  EXPECT_FALSE(screen.text_for_prompts().holds_fresh("[y/n]"));
  screen.feed("\x1b[1;12Hy");  // one character of it drawn again
  EXPECT_TRUE(screen.text_for_prompts().holds_fresh("[y/n]"));
}

// A fast program's lines that scroll off are not drawn: the screen must end
// exactly as one that drew every byte (fed a byte at a time, which leaves
// nothing to pass over), whatever the lines hold and wherever the pieces
// are cut, and go on the same from there (the character a repeat prints,
// the rows a cursor moving up finds).
TEST(TerminalScreen, LinesThatScrollOffUndrawnLeaveTheScreenAsDrawingThemWould) {
  const auto lines = [](std::string_view line, int count = 400) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(line) + "\r\n";
    return text;
  };
  std::string numbered;
  for (int i = 0; i < 400; ++i) numbered += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string what;
    std::vector<std::string> pieces;
  };
  std::vector<Case> cases{
      {"plain lines", {numbered}},
      {"colours, characters of several bytes and wide ones",
       {lines("\x1b[32mok\x1b[0m caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80")}},
      {"lines wider than the screen", {lines(std::string(47, 'w'))}},
      {"line feeds without a carriage return", {lines("ab\ncd")}},
      {"tabs, backspaces, bells and DEL", {lines("a\tb\bc\x07\x7F")}},
      // Then no line drawn prints: the repeat at the end prints what the
      // undrawn ones printed last.
      {"empty lines after the last character", {lines("x\xE6\x97\xA5", 50) + lines("", 400)}},
      {"the last character before a colour code", {lines("tail\x1b[0m", 50) + lines("", 400)}},
      {"an m that shows after a colour code", {lines("\x1b[1mm\x1b[;1m", 50) + lines("", 400)}},
      {"bytes that are no character",
       {lines("a\xC3", 50) + lines("", 400), lines("\xA9x\xA9", 50) + lines("", 400),
        lines("b\xE2\x82", 50) + lines("", 400), lines("c\xF0\x9F\x98\x80\x80", 50) + lines("", 400)}},
      {"a control and a mark of no width last",
       {lines("a\xC2\x85", 50) + lines("", 400), lines("e\xCC\x81", 50) + lines("", 400)}},
      {"a cursor move among the lines", {numbered + "\x1b[2;1Hmoved" + numbered}},
      {"an emoji sequence last", {lines("\U0001F468\u200D\U0001F469", 50) + lines("", 400)}},
      {"line-drawing characters", {"\x1b(0" + lines("lqk", 50) + lines("", 400) + "\x1b(B"}},
      {"insert mode, no autowrap and tab stops of its own",
       {"\x1b[4h\x1b[?7l\x1b[3g\x1b[3G\x1bH\r" + lines(std::string(47, 'w') + "\ta\tb")}},
      {"vertical tabs and form feeds",
       {lines("v\x0B"), lines("f\x0C"), lines("g\x0B\x1b[1m"), lines("h\x0B\x1b[?25l")}},
      {"a scroll region", {"\x1b[2;4r" + numbered}},
      {"the alternate screen", {"\x1b[?1049h" + numbered}},
      {"cut inside a colour code and a character", {"head\x1b[3", "2mred\xC3", "\xA9\r\n" + numbered}},
      {"cut inside a title", {"\x1b]0;ti", "tle\r\n" + numbered}},
      {"a colour code cut after many lines", {numbered + "\x1b[3", "2mred\r\n" + numbered}},
      // The cursor moved to the top first, so the fifth line only reaches the bottom row, which it does not
      // clear: the lines after it must not start there.
      {"lines that only just reach the bottom", {"\x1b[H", lines("a", 4) + lines("x", 4) + "\x1b[1;1H\n"}},
  };
  // A cursor move with lines enough after it to push the rows before it
  // off, at each place in the last two blocks of a piece, which the piece
  // does not fill.
  for (std::size_t shift = 0; shift < 32; ++shift) {
    cases.push_back({"a cursor move " + std::to_string(shift) + " bytes into the last lines of a piece",
                     {lines("y", 10) + std::string(shift, 'z') + "\x1b[H" + lines("", 5)}});
  }
  struct Size {
    std::size_t columns, rows;
    bool scrollback;
  };
  for (const Size size : {Size{20, 5, false}, Size{20, 5, true}, Size{1, 1, false}, Size{2, 3, true}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " on " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
      TerminalScreen drawn(size.columns, size.rows, size.scrollback);
      TerminalScreen fast(size.columns, size.rows, size.scrollback);
      // Rows drawn before, which the lines must push off.
      for (auto* screen : {&drawn, &fast}) {
        screen->feed(lines("before", 10) + "partly");
        screen->mark_input_submitted();
      }
      for (const auto& piece : c.pieces) {
        for (const char byte : piece) drawn.feed(std::string_view(&byte, 1));
        fast.feed(piece);
      }
      for (auto* screen : {&drawn, &fast}) screen->feed("\x1b[3bZ\x1b[2Aup");
      EXPECT_EQ(fast.lines_with_scrollback(), drawn.lines_with_scrollback());
      EXPECT_EQ(fast.cursor().row, drawn.cursor().row);
      EXPECT_EQ(fast.cursor().column, drawn.cursor().column);
      EXPECT_EQ(fast.text_for_prompts().text, drawn.text_for_prompts().text);
      EXPECT_EQ(fast.text_for_prompts().fresh, drawn.text_for_prompts().fresh);
    }
  }
}

}  // namespace
}  // namespace brindlemoor::terminals::terminal_screen_test
