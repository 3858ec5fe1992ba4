#include "support/text/time_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace brindlemoor::support {
namespace {

using namespace std::chrono;

constexpr sys_days date(int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / day{d}}; }

TEST(TimeTextFormat, WritesUtcWithExactlyThreeTruncatedFractionDigits) {
  struct Case {
    system_clock::time_point time;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {date(2026, 12, 14) + 8h + 3min + 9s + 123ms, "2026-12-14T08:03:09.123Z"},
      {date(2024, 2, 29) + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
      // Truncated, not rounded.
      {system_clock::time_point{} + 1999999ns, "1970-01-01T00:00:00.001Z"},
      {system_clock::time_point{} + 999999ns, "1970-01-01T00:00:00.000Z"},
      // Before 1970 the fraction still counts forward from the second.
      {system_clock::time_point{} - 1ms, "1969-12-31T23:59:59.999Z"},
      {system_clock::time_point{} - 1500ms, "1969-12-31T23:59:58.500Z"},
      {system_clock::time_point{} - 1ns, "1969-12-31T23:59:59.999Z"},
      {date(1900, 3, 1) - 1ms, "1900-02-28T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_utc_millis(c.time), c.expected);
  }
}

TEST(TimeTextFormat, CoversTheFourDigitYearRange) {
  EXPECT_EQ(rfc3339_utc_millis(sys_time<milliseconds>{date(9999, 12, 31) + 86399999ms}), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(rfc3339_utc_millis(date(2000, 2, 29)), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(rfc3339_utc_millis(sys_seconds{date(1, 1, 1)}), "0001-01-01T00:00:00.000Z");
}

TEST(TimeTextFormat, NowHasTheFixedShape) {
  const std::string text = now_rfc3339();
  ASSERT_EQ(text.size(), 24U);
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text.back(), 'Z');
  EXPECT_TRUE(parse_rfc3339(text).has_value()) << text;
}

TEST(TimeTextFormat, TheOffsetFormKeepsOnlyTheNonZeroFractionGroups) {
  const auto base = sys_time<nanoseconds>{date(2026, 12, 14) + 8h + 3min + 9s};
  const std::pair<nanoseconds, std::string_view> cases[] = {
      {0ns, "2026-12-14T08:03:09+00:00"},
      {120ms, "2026-12-14T08:03:09.120+00:00"},
      {123456us, "2026-12-14T08:03:09.123456+00:00"},
      {100000001ns, "2026-12-14T08:03:09.100000001+00:00"},
  };
  for (const auto& [fraction, expected] : cases) {
    EXPECT_EQ(format_rfc3339_offset(base + fraction), expected);
    EXPECT_TRUE(parse_rfc3339(expected).has_value()) << expected;
  }
  EXPECT_TRUE(now_rfc3339_offset().ends_with("+00:00"));
}

TEST(TimeTextParse, AcceptsRfc3339AndConvertsOffsetsToUtc) {
  struct Case {
    std::string_view text;
    system_clock::time_point expected;
  };
  const std::vector<Case> cases = {
      {"2026-12-14T08:03:09.123Z", date(2026, 12, 14) + 8h + 3min + 9s + 123ms},
      {"2026-12-14t08:03:09z", date(2026, 12, 14) + 8h + 3min + 9s},
      {"2026-12-14T08:03:09.1Z", date(2026, 12, 14) + 8h + 3min + 9s + 100ms},
      {"2026-12-14T08:03:09.123456789Z", date(2026, 12, 14) + 8h + 3min + 9s + 123456789ns},
      {"2026-12-14T08:03:09+05:30", date(2026, 12, 14) + 2h + 33min + 9s},
      {"2026-12-14T20:00:00-08:00", date(2026, 12, 15) + 4h},
      {"2026-01-01T00:30:00+01:00", date(2025, 12, 31) + 23h + 30min},
      {"2026-12-14T08:03:09-00:00", date(2026, 12, 14) + 8h + 3min + 9s},
      {"2024-02-29T12:00:00Z", date(2024, 2, 29) + 12h},
      {"2000-02-29T00:00:00Z", date(2000, 2, 29)},
      {"1969-12-31T23:59:59.999Z", system_clock::time_point{} - 1ms},
      {"1900-01-01T00:00:00.5Z", date(1900, 1, 1) + 500ms},
      {"2026-04-30T23:59:59Z", date(2026, 4, 30) + 23h + 59min + 59s},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(TimeTextParse, RejectsMalformedTextAndOutOfRangeFields) {
  const std::vector<std::string_view> rejected = {
      "",
      "2026-12-14",
      "2026-12-14T08:03:09",   // no zone
      "2026-12-14 08:03:09Z",  // space separator
      "2026-12-14T08:03Z",
      "2026-13-01T00:00:00Z",
      "2026-00-10T00:00:00Z",
      "2026-12-00T00:00:00Z",
      "2026-04-31T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "1900-02-29T00:00:00Z",
      "2026-01-01T24:00:00Z",
      "2026-01-01T00:60:00Z",
      "2026-12-31T23:59:60Z",
      "2026-1-01T00:00:00Z",
      "2026-01-01T00:00:00.Z",
      "2026-01-01T00:00:00.1234567890Z",
      "2026-01-01T00:00:00+0530",
      "2026-01-01T00:00:00+05",
      "2026-01-01T00:00:00+24:00",
      "2026-01-01T00:00:00+05:60",
      "2026-01-01T00:00:00ZZ",
      " 2026-01-01T00:00:00Z",
      "2026-01-01T00:00:00Z ",
      "2026-01-01T00:00:0aZ",
      "+2026-01-01T00:00:00Z",
  };
  for (const auto text : rejected) {
    EXPECT_FALSE(parse_rfc3339(text).has_value()) << "'" << text << "'";
  }
}

TEST(TimeTextParse, RejectsInstantsTheClockCannotHoldInsteadOfOverflowing) {
  EXPECT_FALSE(parse_rfc3339("9999-12-31T23:59:59.999Z").has_value());
  EXPECT_FALSE(parse_rfc3339("0001-01-01T00:00:00Z").has_value());
  EXPECT_TRUE(parse_rfc3339("2261-12-31T23:59:59.999Z").has_value());
  EXPECT_TRUE(parse_rfc3339("1678-01-01T00:00:00Z").has_value());
}

TEST(TimeTextParse, RoundTripsFormattedTimes) {
  const std::vector<system_clock::time_point> times = {
      system_clock::time_point{} - 86400001ms,
      date(2026, 12, 14) + 8h + 3min + 9s + 123ms,
      date(2100, 2, 28) + 23h + 59min + 59s + 7ms,
  };
  for (const auto time : times) {
    const auto parsed = parse_rfc3339(rfc3339_utc_millis(time));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, time);
  }
}

}  // namespace
}  // namespace brindlemoor::support
