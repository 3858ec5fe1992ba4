#include "agent_output/payload_bounds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;

// The walk may overestimate, never underestimate: a value it says fits a
// limit has a compact text of at most that many bytes.
TEST(PayloadBounds, CompactFitNeverUnderestimatesTheText) {
  const std::vector<json> values{
      json::object(),
      json::array(),
      nullptr,
      false,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      -1.2345678901234567e-308,
      1e300,
      "plain",
      std::string("\x01\x1f\"\\\n", 5),
      "caf\u00e9 \u6f22\u5b57 \U0001F600",
      json::parse(R"({"a":[1,{"b":"c"},[]],"":{"":""},"n":[null,true,0.5]})"),
  };
  for (const auto& value : values) {
    const std::size_t size = value.dump(-1, ' ', false, json::error_handler_t::replace).size();
    EXPECT_FALSE(compact_json_fits(value, size - 1)) << value;
    EXPECT_TRUE(compact_json_fits(value, size * 8)) << value;
  }
}

// A string's bound is its quotes, a byte for each plain byte, six for a
// control byte, two for a quote or backslash and three for each byte of a
// multi-byte character, wherever in the text they lie.
TEST(PayloadBounds, StringBoundCountsEveryByteWhereverItLies) {
  const std::string specials = "\x01\"\\\xc3\xa9";
  const std::size_t specials_bound = 6 + 2 + 2 + 3 + 3;
  for (std::size_t before = 0; before < 34; ++before) {
    const std::size_t after = before % 5;
    const json value = std::string(before, 'x') + specials + std::string(after, 'y');
    const std::size_t bound = 2 + before + specials_bound + after;
    EXPECT_TRUE(compact_json_fits(value, bound)) << before;
    EXPECT_FALSE(compact_json_fits(value, bound - 1)) << before;
  }
}

TEST(PayloadBounds, ASmallValueIsNotWrittenToBeCapped) {
  const json value = {{"text", std::string(1000, 'x')}};
  EXPECT_EQ(cap_payload_size(value), value);
  const json large = {{"text", std::string(payload_byte_limit, 'x')}};
  const json capped = cap_payload_size(large);
  ASSERT_TRUE(capped.is_string());
  EXPECT_EQ(capped.get_ref<const std::string&>().size(), payload_byte_limit);
}

}  // namespace
}  // namespace brindlemoor::agent_output
