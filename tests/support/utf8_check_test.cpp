#include "support/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::support {
namespace {

using namespace std::string_view_literals;

struct CheckCase {
  std::string_view input;
  bool valid;
  std::size_t valid_up_to;  // within `input`
  std::optional<std::size_t> error_length;
};

// The output reader's check, with each case placed after runs of ASCII that
// end at every place of one or two sixteen-byte blocks, where the scan
// switches between whole blocks and single characters.
TEST(CheckUtf8, FindsTheFirstInvalidOrCutCharacterWhereverItStands) {
  const std::vector<CheckCase> cases = {
      {"", true, 0, std::nullopt},
      {"plain \x1B[32mok\x1B[0m\r\n", true, 19, std::nullopt},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 end", true, 18, std::nullopt},
      {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z", true, 20, std::nullopt},
      {"ok \xFF rest", false, 3, 1},
      {"ok \x80 rest", false, 3, 1},
      {"ok \xC0\xAF rest", false, 3, 1},            // overlong
      {"ok \xED\xA0\x80 rest", false, 3, 1},        // a surrogate
      {"ok \xE6\x97x rest", false, 3, 2},           // cut by an ASCII byte
      {"caf\xC3\xA9\xC3", false, 5, std::nullopt},  // cut by the end
      {"ok \xF0\x9F\x98", false, 3, std::nullopt},  // cut by the end
  };
  for (const auto& c : cases) {
    for (std::size_t run = 0; run <= 33; ++run) {
      const std::string placed = std::string(run, 'a') + std::string(c.input);
      const Utf8Check check = check_utf8(placed);
      EXPECT_EQ(check.valid, c.valid) << ::testing::PrintToString(placed);
      EXPECT_EQ(check.valid_up_to, run + c.valid_up_to) << ::testing::PrintToString(placed);
      EXPECT_EQ(check.error_length, c.error_length) << ::testing::PrintToString(placed);
    }
  }
}

}  // namespace
}  // namespace brindlemoor::support
