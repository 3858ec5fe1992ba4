#include "capabilities/routines/routine_schedule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include <date/tz.h>

#include "support/text/decimal_text.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Instant = std::chrono::sys_time<nanoseconds>;

constexpr std::int64_t min_interval_minutes = 5;
constexpr std::int64_t max_interval_minutes = 525600;
constexpr std::array<std::string_view, 7> day_names{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

std::unexpected<std::string> schedule_error(std::string_view message) { return std::unexpected(std::string(message)); }

enum class IntervalRead : std::uint8_t { number, not_a_number, out_of_range };

// One optional sign and digits within a signed 64-bit integer.
IntervalRead read_interval(std::string_view text, std::int64_t& minutes_out) {
  const bool negative = text.starts_with('-');
  if (negative) {
    text.remove_prefix(1);
    if (text.starts_with('+')) return IntervalRead::not_a_number;
  }
  const auto magnitude = support::parse_decimal_u64(text);
  if (!magnitude) return IntervalRead::not_a_number;
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) return *magnitude <= largest + 1 ? IntervalRead::out_of_range : IntervalRead::not_a_number;
  if (*magnitude > largest) return IntervalRead::not_a_number;
  minutes_out = static_cast<std::int64_t>(*magnitude);
  return minutes_out < min_interval_minutes || minutes_out > max_interval_minutes ? IntervalRead::out_of_range
                                                                                  : IntervalRead::number;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// "H:M" with unsigned 32-bit pieces, hour up to 23 and minute up to 59.
std::optional<minutes> read_time_of_day(std::string_view text) {
  const auto pieces = split_at(text, ':');
  if (pieces.size() != 2) return std::nullopt;
  const auto hour = support::parse_decimal_u64(pieces[0]);
  const auto minute = support::parse_decimal_u64(pieces[1]);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return std::chrono::hours(*hour) + minutes(*minute);
}

const date::time_zone* find_zone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    // An unknown name, or no time zone database on this machine.
    return nullptr;
  }
}

// The instant of the local date and time: the earlier one when the clocks
// pass it twice, none when they skip it.
std::optional<date::sys_seconds> place_exactly(const date::time_zone& zone, date::local_days day, minutes time) {
  const date::local_seconds local = day + time;
  const auto info = zone.get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  return date::sys_seconds{local.time_since_epoch() - info.first.offset};
}

// As place_exactly, and a skipped time moves to the same time of the next day.
std::optional<date::sys_seconds> place(const date::time_zone& zone, date::local_days day, minutes time) {
  if (auto placed = place_exactly(zone, day, time)) return placed;
  return place_exactly(zone, day + date::days(1), time);
}

std::string fire_time_text(Instant instant) { return support::format_rfc3339_offset(instant); }

}  // namespace

std::expected<std::optional<std::string>, std::string> compute_next_routine_fire_time(std::string_view kind,
                                                                                      std::string_view value,
                                                                                      std::string_view zone_name,
                                                                                      Instant now) {
  if (kind == "manual") return std::optional<std::string>();
  if (kind == "interval") {
    std::int64_t count = 0;
    switch (read_interval(value, count)) {
      case IntervalRead::not_a_number:
        return schedule_error(interval_not_a_number);
      case IntervalRead::out_of_range:
        return schedule_error(interval_out_of_range);
      case IntervalRead::number:
        break;
    }
    return fire_time_text(now + minutes(count));
  }
  const date::time_zone* zone = find_zone(zone_name);
  if (zone == nullptr) return schedule_error(unknown_time_zone);
  const auto parts = split_at(value, '@');
  if (kind == "daily" && parts.size() != 1) return schedule_error(daily_value_invalid);
  if (kind == "weekly" && parts.size() != 2) return schedule_error(weekly_value_invalid);
  const auto time = read_time_of_day(parts.back());
  if (!time) return schedule_error(time_value_invalid);

  const auto now_seconds = std::chrono::floor<seconds>(now);
  const date::local_days today = date::floor<date::days>(zone->to_local(now_seconds));
  date::local_days day = today;
  date::days step{1};
  if (kind == "weekly") {
    const auto* name = std::ranges::find(day_names, parts.front());
    if (name == day_names.end()) return schedule_error(weekly_value_invalid);
    const auto target = static_cast<unsigned>(name - day_names.begin());
    const unsigned weekday = date::weekday(today).iso_encoding() - 1;
    day = today + date::days((target + 7 - weekday) % 7);
    step = date::days(7);
  } else if (kind != "daily") {
    return schedule_error(schedule_kind_unsupported);
  }

  const auto first = place(*zone, day, *time);
  if (!first) return schedule_error(local_time_unresolved);
  if (*first > now) return fire_time_text(*first);
  // The advanced day is placed like the first: were a skipped time an error
  // here, the schedule would get no next time on the night the clocks jump
  // and never fire again.
  const auto next = place(*zone, day + step, *time);
  if (!next) return schedule_error(next_local_time_unresolved);
  return fire_time_text(*next);
}

bool is_known_time_zone(std::string_view name) { return find_zone(name) != nullptr; }

}  // namespace brindlemoor::capabilities
