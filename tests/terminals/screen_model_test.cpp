#include "terminals/output/screen_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::terminals::screen_model_test {
namespace {

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(ScreenModel, ThePhoneReadsTheTerminalsScreenWithItsScrollback) {
  ScreenModel model(80, 24);
  // Pieces as a reader takes them, more than one undrawn piece's worth, so
  // that most of them are passed over undrawn.
  const std::string output = numbered_lines(1, 80'000);
  ASSERT_GT(output.size(), 2 * ScreenModel::undrawn_limit);
  model.take("header\r\n");
  for (std::size_t at = 0; at < output.size(); at += 4096) model.take(std::string_view(output).substr(at, 4096));
  const TerminalScreen screen = model.phone_screen();
  EXPECT_EQ(screen.columns(), 80U);
  EXPECT_EQ(screen.rows(), 24U);
  const auto lines = screen.lines_with_scrollback();
  ASSERT_EQ(lines.size(), TerminalScreen::scrollback_limit + 24);
  // The last 320 + 23 lines printed, then the empty row the cursor stands on.
  EXPECT_EQ(lines.front(), "line " + std::to_string(80'000 - 342));
  EXPECT_EQ(lines[lines.size() - 2], "line 80000");
  // The copy is the phone's own: the terminal's screen goes on without it.
  model.take("more");
  EXPECT_EQ(screen.visible_lines().back(), "");
  EXPECT_EQ(model.phone_screen().visible_lines().back(), "more");
}

TEST(ScreenModel, ThePhonesSizeIsHeldToItsLimits) {
  const struct {
    std::size_t columns, rows, phone_columns, phone_rows;
  } cases[] = {{0, 0, 120, 40}, {10, 300, 24, 100}, {500, 3, 240, 8}, {80, 30, 80, 30}};
  for (const auto& c : cases) {
    ScreenModel model(c.columns, c.rows);
    EXPECT_EQ(model.phone_screen().columns(), c.phone_columns);
    EXPECT_EQ(model.phone_screen().rows(), c.phone_rows);
  }
}

// Where the phone's size is not the terminal's, the phone's screen is drawn
// from the same output at its own size, from the first byte on and across
// resizes; it is never drawn again from kept output.
TEST(ScreenModel, APhoneOfAnotherSizeHasItsOwnScreenFedTheSameOutput) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz1234";
  ScreenModel model(10, 5, "earlier\r\n");
  model.take(letters + "\r\n");
  EXPECT_EQ(model.phone_screen().visible_lines()[0], "earlier");
  EXPECT_EQ(model.phone_screen().visible_lines()[1], "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(model.phone_screen().visible_lines()[2], "yz1234");

  // Back to a size the phone shows as it is: the terminal's own screen.
  model.resize(30, 8);
  model.take("wide");
  EXPECT_EQ(model.phone_screen().columns(), 30U);
  EXPECT_EQ(model.phone_screen().visible_lines()[1], "abcdefghij");
  EXPECT_EQ(model.phone_screen().visible_lines()[4], "wide");

  // Wider than the phone's limit: the terminal's screen as it stood, cut to
  // the phone's width, then drawn on at that width.
  model.resize(300, 8);
  model.take("\r\n" + std::string(250, 'w'));
  const TerminalScreen wide = model.phone_screen();
  EXPECT_EQ(wide.columns(), 240U);
  const auto rows = wide.visible_lines();
  EXPECT_EQ(rows[1], "abcdefghij");
  EXPECT_EQ(rows[5], std::string(240, 'w'));
  EXPECT_EQ(rows[6], std::string(10, 'w'));
}

}  // namespace
}  // namespace brindlemoor::terminals::screen_model_test
