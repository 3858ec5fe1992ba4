#include "companion_services/companion_terminal_screen.hpp"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::companion_services::terminal_screen_test {
namespace {

std::string lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += (i == from ? "" : "\n") + std::to_string(i);
  return text;
}

// The numbers 1 to count, one a line, the cursor left after the last.
std::string printed_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i == 1 ? "" : "\r\n") + std::to_string(i);
  return text;
}

TEST(CompanionTerminalScreen, RendersWhatTheWindowShows) {
  const std::string esc = "\x1b";
  const std::string csi = esc + "[";
  std::string full_lines;
  for (int i = 0; i < 319; ++i) full_lines += std::string(24, 'x') + "\n";
  const struct {
    std::string what, output;
    std::size_t width, height;
    std::string rendered;
  } cases[] = {
      {"carriage return overwrites", "abc\rd", 24, 8, "dbc"},
      {"tab to column 8", "a\tb", 24, 8, "a       b"},
      {"tab stops at the last column", std::string(22, 'x') + "\tb", 24, 8, std::string(22, 'x') + " b"},
      {"wrap at the width", std::string(30, 'a'), 24, 8, std::string(24, 'a') + "\n" + std::string(6, 'a')},
      {"backspace not below 0", "\b\bab\bc", 24, 8, "ac"},
      {"line feed keeps the column", "ab\ncd", 24, 8, "ab\n  cd"},
      {"colour leaves no trace", csi + "1;31mred" + csi + "0m", 24, 8, "red"},
      {"title ended by BEL", esc + "]0;title\x07text", 24, 8, "text"},
      {"title ended by ESC backslash", esc + "]2;title" + esc + "\\text", 24, 8, "text"},
      {"unterminated string drops the rest", "before" + esc + "]0;title", 24, 8, "before"},
      {"cut off control sequence", "done" + csi + "12", 24, 8, "done"},
      {"escape as the last character", "done" + esc, 24, 8, "done"},
      {"charset designation skipped", esc + "(Bok", 24, 8, "ok"},
      {"cursor position", csi + "2;3Hx" + csi + "Hy", 24, 8, "y\n  x"},
      {"position clamped to the screen", csi + "99;99Hz", 24, 8, std::string(23, ' ') + "z"},
      {"erase to end of line", "abcdef" + csi + "3D" + csi + "K", 24, 8, "abc"},
      {"erase to start of line", "abcdef" + csi + "3D" + csi + "1K", 24, 8, "    ef"},
      {"erase characters", "abcdef\r" + csi + "2X", 24, 8, "  cdef"},
      {"delete characters", "abcdef\r" + csi + "2P", 24, 8, "cdef"},
      {"insert blanks", "abcdef\r" + csi + "2@", 24, 8, "  abcdef"},
      {"repeat the last character", "x" + csi + "3b", 24, 8, "xxxx"},
      // 10^14 characters in all: 319 full lines and 10^14 mod 24 = 16 on the last.
      {"a huge repeat stays bounded", "x" + csi + "99999999999999b", 24, 8, full_lines + std::string(16, 'x')},
      {"a parameter beyond 64 bits is 0", "ab" + csi + "99999999999999999999999D" + "c", 24, 8, "ac"},
      {"blank runs keep two lines", "a\r\n\r\n\r\n\r\n\r\n\r\nb", 24, 20, "a\n\n\nb"},
      {"blank lines at both ends dropped", "\r\n\r\n  \r\nmid\r\n\r\n", 24, 8, "mid"},
      {"reverse index at the top scrolls down", "a" + esc + "M" + "b", 24, 8, " b\na"},
      {"scroll region keeps lines outside", csi + "2;3r" + "1\r\n2\r\n3\r\n4" + csi + "8;1Hbottom", 24, 8,
       "3\n4\n\n\nbottom"},
      {"erase display from the cursor", "one\r\ntwo\r\nthree" + csi + "2;1H" + csi + "J", 24, 8, "one"},
      {"full reset clears everything", printed_lines(50) + esc + "cnew", 24, 8, "new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_terminal_screen(c.output, c.width, c.height), c.rendered) << c.what;
  }
}

TEST(CompanionTerminalScreen, KeepsTheLast320LinesOfScrollbackAndScreen) {
  EXPECT_EQ(render_terminal_screen(printed_lines(500), 24, 40), lines(181, 500));
  // Clearing the screen keeps what scrolled off; 3 J empties that too.
  const std::string printed = printed_lines(60);
  EXPECT_EQ(render_terminal_screen(printed + "\x1b[2J", 24, 40), lines(1, 20));
  EXPECT_EQ(render_terminal_screen(printed + "\x1b[3J", 24, 40), "");
}

TEST(CompanionTerminalScreen, TheAlternateScreenHidesAndThenRestoresTheMainOne) {
  const std::string before = printed_lines(50) + "\r\nprompt$ ";
  const std::string inside = before + "\x1b[?1049h\x1b[Hfull screen\r\nprogram";
  EXPECT_EQ(render_terminal_screen(inside, 24, 10), "full screen\nprogram");
  const std::string after = inside + "\x1b[?1049l";
  EXPECT_EQ(render_terminal_screen(after, 24, 10), render_terminal_screen(before, 24, 10));
  // Without the private mark nothing switches.
  EXPECT_EQ(render_terminal_screen("main\x1b[1049hmore", 24, 10), "mainmore");
}

}  // namespace
}  // namespace brindlemoor::companion_services::terminal_screen_test
