#include "capabilities/routines/routine_schedule.hpp"

#include <gtest/gtest.h>

#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

Instant at(std::string_view text) { return *support::parse_rfc3339(text); }

struct ScheduleCase {
  std::string_view kind;
  std::string_view value;
  std::string_view zone;
  std::string_view now;
  std::string_view expected;  // a fire time, "" for none, or the error message
};

std::string outcome(const ScheduleCase& c) {
  auto result = compute_next_routine_fire_time(c.kind, c.value, c.zone, at(c.now));
  if (!result) return result.error();
  return result->value_or("");
}

TEST(RoutineSchedule, ValuesAreCheckedInOrderWithTheirMessages) {
  constexpr std::string_view now = "2025-01-06T09:00:00Z";
  const ScheduleCase cases[] = {
      {"manual", "", "No/Zone", now, ""},
      {"interval", "30", "No/Zone", now, "2025-01-06T09:30:00+00:00"},
      {"interval", "5", "UTC", now, "2025-01-06T09:05:00+00:00"},
      {"interval", "525600", "UTC", now, "2026-01-06T09:00:00+00:00"},
      {"interval", "+10", "UTC", now, "2025-01-06T09:10:00+00:00"},
      {"interval", "4", "UTC", now, interval_out_of_range},
      {"interval", "0", "UTC", now, interval_out_of_range},
      {"interval", "-10", "UTC", now, interval_out_of_range},
      {"interval", "525601", "UTC", now, interval_out_of_range},
      {"interval", "1.5", "UTC", now, interval_not_a_number},
      {"interval", "abc", "UTC", now, interval_not_a_number},
      {"interval", "", "UTC", now, interval_not_a_number},
      {"interval", "+", "UTC", now, interval_not_a_number},
      {"interval", "10 ", "UTC", now, interval_not_a_number},
      {"interval", "-+10", "UTC", now, interval_not_a_number},
      {"interval", "99999999999999999999", "UTC", now, interval_not_a_number},
      {"daily", "09:00", "Europe/london", now, unknown_time_zone},
      {"daily", "bad", "Nope", now, unknown_time_zone},
      {"daily", "24:00", "UTC", now, time_value_invalid},
      {"daily", "9", "UTC", now, time_value_invalid},
      {"daily", "09:00:00", "UTC", now, time_value_invalid},
      {"daily", "9:60", "UTC", now, time_value_invalid},
      {"daily", "x@09:00", "UTC", now, daily_value_invalid},
      {"weekly", "Mon@09:00", "UTC", now, weekly_value_invalid},
      {"weekly", "monday@09:00", "UTC", now, weekly_value_invalid},
      {"weekly", "mon", "UTC", now, weekly_value_invalid},
      {"weekly", "mon@09:00@x", "UTC", now, weekly_value_invalid},
      {"weekly", "xyz@25:00", "UTC", now, time_value_invalid},
      {"hourly", "09:00", "UTC", now, schedule_kind_unsupported},
      {"hourly", "abc", "UTC", now, time_value_invalid},
      {"Daily", "09:00", "UTC", now, schedule_kind_unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.value) + " " + std::string(c.zone));
    EXPECT_EQ(outcome(c), c.expected);
  }
}

TEST(RoutineSchedule, LocalTimesFollowTheZoneAndItsClockChanges) {
  const ScheduleCase cases[] = {
      {"daily", "09:00", "UTC", "2025-01-06T09:00:00Z", "2025-01-07T09:00:00+00:00"},
      {"daily", "9:0", "UTC", "2025-01-06T08:59:59Z", "2025-01-06T09:00:00+00:00"},
      {"daily", "+9:05", "UTC", "2025-01-06T08:59:59Z", "2025-01-06T09:05:00+00:00"},
      {"weekly", "mon@09:00", "UTC", "2025-01-06T09:00:00Z", "2025-01-13T09:00:00+00:00"},
      {"weekly", "mon@09:00", "UTC", "2025-01-05T10:00:00Z", "2025-01-06T09:00:00+00:00"},
      {"daily", "09:00", "America/New_York", "2025-01-06T12:00:00Z", "2025-01-06T14:00:00+00:00"},
      {"daily", "09:00", "US/Eastern", "2025-01-06T12:00:00Z", "2025-01-06T14:00:00+00:00"},
      // The night the clocks jump from 02:00 to 03:00: 02:30 moves to the next day.
      {"daily", "02:30", "Europe/Berlin", "2025-03-30T00:30:00Z", "2025-03-31T00:30:00+00:00"},
      // After that day's 02:30 the advanced day is the skipped one, and moves on too.
      {"daily", "02:30", "Europe/Berlin", "2025-03-29T02:00:00Z", "2025-03-31T00:30:00+00:00"},
      // Clocks set back: the first 02:30 fires, the second never does.
      {"daily", "02:30", "Europe/Berlin", "2025-10-26T00:00:00Z", "2025-10-26T00:30:00+00:00"},
      {"daily", "02:30", "Europe/Berlin", "2025-10-26T00:45:00Z", "2025-10-27T01:30:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.value) + " " + std::string(c.zone) + " " +
                 std::string(c.now));
    EXPECT_EQ(outcome(c), c.expected);
  }
}

TEST(RoutineSchedule, AnIntervalKeepsTheFractionOfNow) {
  EXPECT_EQ(outcome({"interval", "5", "UTC", "2025-01-06T09:00:00.5Z", ""}), "2025-01-06T09:05:00.500+00:00");
  EXPECT_EQ(outcome({"daily", "09:30", "UTC", "2025-01-06T09:00:00.123456Z", ""}), "2025-01-06T09:30:00+00:00");
}

}  // namespace
}  // namespace brindlemoor::capabilities
