#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::support {

namespace detail {
std::string format_rfc3339_millis(std::chrono::sys_time<std::chrono::milliseconds> time);
}  // namespace detail

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC: 24 characters for the years 0 to 9999,
// so that comparing two such texts orders them in time. The fraction is
// truncated towards the past, never rounded. Any sys_time is accepted, so a
// caller holding a coarser time (seconds, days) can reach years that
// system_clock::time_point cannot represent.
template <typename Duration>
std::string rfc3339_utc_millis(std::chrono::sys_time<Duration> time) {
  return detail::format_rfc3339_millis(std::chrono::floor<std::chrono::milliseconds>(time));
}

// The current time in the form of rfc3339_utc_millis.
std::string now_rfc3339();

// "YYYY-MM-DDTHH:MM:SS+00:00" in UTC, with a fraction of 3, 6 or 9 digits
// only as far as the nanoseconds are not zero: the form the capability and
// personal-agent records are written in.
std::string format_rfc3339_offset(std::chrono::sys_time<std::chrono::nanoseconds> time);

// The current time in the form of format_rfc3339_offset.
std::string now_rfc3339_offset();

// Reads an RFC 3339 date-time: "T" or "t" between date and time, an optional
// fraction of 1 to 9 digits, and "Z", "z" or a numeric offset (+HH:MM / -HH:MM)
// that is folded into the UTC result. Out-of-range fields (including a leap
// second) give nothing, as do instants that system_clock::time_point cannot
// hold (roughly before 1678 or after 2261).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace brindlemoor::support
