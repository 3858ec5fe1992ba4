#include "support/encoding/percent_decoding.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::support {
namespace {

TEST(PercentDecoding, DecodesOnlyCompleteEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"}, {"%2f%2F", "//"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"%e2%80%94", "\u2014"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode(text), decoded) << text;
}

}  // namespace
}  // namespace brindlemoor::support
