#pragma once
// The schedule grammar of routines and agent schedules, and the next instant
// a schedule fires. A pure function: the caller reads the clock.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::capabilities {

inline constexpr std::string_view interval_not_a_number = "Interval must be a number of minutes.";
inline constexpr std::string_view interval_out_of_range = "Interval must be between 5 minutes and one year.";
inline constexpr std::string_view unknown_time_zone = "Use a valid IANA timezone, such as Europe/London.";
inline constexpr std::string_view daily_value_invalid = "Daily schedules must use HH:MM.";
inline constexpr std::string_view weekly_value_invalid = "Weekly schedules must use values such as mon@09:00.";
inline constexpr std::string_view time_value_invalid = "Time must use HH:MM.";
inline constexpr std::string_view schedule_kind_unsupported = "The schedule kind is unsupported.";
inline constexpr std::string_view local_time_unresolved = "The local schedule time could not be resolved.";
inline constexpr std::string_view next_local_time_unresolved = "The next local schedule time could not be resolved.";

// Kinds "manual" (no fire time), "interval" (whole minutes from now, 5 to
// 525,600), "daily" ("HH:MM") and "weekly" ("mon@HH:MM"). Daily and weekly
// times are local to `zone`, an exact IANA name; a local time that the clocks
// skip moves to the following day, one they pass twice fires the first time.
// The answer is RFC 3339 in UTC with "+00:00", or the schedule's error.
std::expected<std::optional<std::string>, std::string> compute_next_routine_fire_time(
    std::string_view kind, std::string_view value, std::string_view zone,
    std::chrono::sys_time<std::chrono::nanoseconds> now);

// Whether the time zone database holds the exact IANA name (case matters).
bool is_known_time_zone(std::string_view name);

}  // namespace brindlemoor::capabilities
