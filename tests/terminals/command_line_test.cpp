#include "platform/pty/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},
      {R"(C:\a\b)", R"(C:\a\b)"},  // backslashes without a quote stay single
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {"", "\"\""},                         // an empty argument is a pair of quotes
      {R"(say "hi")", R"("say \"hi\"")"},   // one backslash before a quote
      {R"(a\"b)", R"("a\\\"b")"},           // three when one already precedes it
      {R"(a\\"b)", R"("a\\\\\"b")"},        // n backslashes before a quote: 2n + 1
      {R"(dir name\)", R"("dir name\\")"},  // doubled before the closing quote
      {R"(dir name\\)", R"("dir name\\\\")"},
      {R"(a\b c)", R"("a\b c")"},  // inner backslashes stay single when wrapped
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [argument, quoted] : cases) {
    std::string line;
    append_quoted_argument(line, argument);
    EXPECT_EQ(line, quoted) << argument;
  }
}

TEST(WindowsCommandLine, JoinsProgramAndArgumentsWithBlanks) {
  const std::vector<std::string> arguments{"/d", "two words", ""};
  EXPECT_EQ(build_windows_command_line(R"(C:\Program Files\app.exe)", arguments),
            R"("C:\Program Files\app.exe" /d "two words" "")");
}

TEST(WindowsCommandLine, RefusesAnArgumentHoldingNul) {
  const std::vector<std::string> arguments{"fine", std::string("bad\0\"arg", 8)};
  const auto line = build_windows_command_line("app", arguments);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), R"(invalid encoding for command line argument "bad\0\"arg")");
  EXPECT_FALSE(refuse_nul_argument(std::vector<std::string>{"a", "b c"}).has_value());
}

}  // namespace
}  // namespace brindlemoor::platform
