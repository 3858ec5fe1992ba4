#include "runs/output/run_output_cleaning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlemoor::runs {
namespace {

TEST(RunOutputCleaning, RemovesEscapeSequencesAndCarriageReturns) {
  struct Case {
    std::string output;
    std::string cleaned;
  };
  const std::vector<Case> cases{
      {"\x1b[1mBold\x1b[0m\n", "Bold\n"},
      {"\x1b]0;title\x07rest", "rest"},
      {"\x1b]0;title\x1b\\rest", "rest"},
      {"\x1b]0;ti\x1bxtle\x07rest", "rest"},
      {"\x1b]0;never ended", ""},
      {"\x1b(Bx", "Bx"},
      {"a\x1b[12;3", "a"},
      {"end\x1b", "end"},
      {"50%\r100%\r\n", "50%100%\n"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_run_output(c.output), c.cleaned) << c.output;
}

}  // namespace
}  // namespace brindlemoor::runs
