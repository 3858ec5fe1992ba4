#include "support/text/time_text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace brindlemoor::support {
namespace detail {

std::string format_rfc3339_millis(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

}  // namespace detail

std::string format_rfc3339_offset(std::chrono::sys_time<std::chrono::nanoseconds> time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const auto nanos = clock.subseconds().count();
  if (nanos % 1000000 == 0) {
    if (nanos != 0) text += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    text += fmt::format(".{:06}", nanos / 1000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "+00:00";
}

std::string now_rfc3339_offset() {
  return format_rfc3339_offset(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

namespace {

// Cursor over the text; every reader fails without moving past the end.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  std::optional<int> digits(std::size_t count) {
    if (text_.size() - pos_ < count) {
      return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  bool take(char expected) { return take_any(std::string_view(&expected, 1)) != '\0'; }

  // Consumes one of `choices` and returns it, or '\0' when none is next.
  char take_any(std::string_view choices) {
    if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) {
      return '\0';
    }
    return text_[pos_++];
  }

  // 1 to 9 fraction digits after a '.', as nanoseconds; 0 without a fraction.
  std::optional<std::int64_t> fraction_nanos() {
    if (!take('.')) {
      return 0;
    }
    std::int64_t nanos = 0;
    std::size_t count = 0;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (++count > 9) {
        return std::nullopt;
      }
      nanos = nanos * 10 + (text_[pos_++] - '0');
    }
    if (count == 0) {
      return std::nullopt;
    }
    for (; count < 9; ++count) {
      nanos *= 10;
    }
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Offset east of UTC in minutes.
std::optional<int> read_offset_minutes(Reader& reader) {
  const char sign = reader.take_any("Zz+-");
  if (sign == 'Z' || sign == 'z') {
    return 0;
  }
  if (sign == '\0') {
    return std::nullopt;
  }
  const auto hours = reader.digits(2);
  if (!hours || !reader.take(':')) {
    return std::nullopt;
  }
  const auto minutes = reader.digits(2);
  if (!minutes || *hours > 23 || *minutes > 59) {
    return std::nullopt;
  }
  const int total = *hours * 60 + *minutes;
  return sign == '-' ? -total : total;
}

}  // namespace

std::string now_rfc3339() { return rfc3339_utc_millis(std::chrono::system_clock::now()); }

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Reader reader(text);
  const auto year_value = reader.digits(4);
  if (!year_value || !reader.take('-')) {
    return std::nullopt;
  }
  const auto month_value = reader.digits(2);
  if (!month_value || !reader.take('-')) {
    return std::nullopt;
  }
  const auto day_value = reader.digits(2);
  if (!day_value || reader.take_any("Tt") == '\0') {
    return std::nullopt;
  }
  const auto hour = reader.digits(2);
  if (!hour || !reader.take(':')) {
    return std::nullopt;
  }
  const auto minute = reader.digits(2);
  if (!minute || !reader.take(':')) {
    return std::nullopt;
  }
  const auto second = reader.digits(2);
  if (!second) {
    return std::nullopt;
  }
  const auto nanos = reader.fraction_nanos();
  if (!nanos) {
    return std::nullopt;
  }
  const auto offset = read_offset_minutes(reader);
  if (!offset || !reader.at_end()) {
    return std::nullopt;
  }

  const year_month_day date{year{*year_value}, month{static_cast<unsigned>(*month_value)},
                            day{static_cast<unsigned>(*day_value)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }

  // Whole seconds first: a date far from 1970 overflows the clock's
  // nanosecond count, so the range is checked before converting.
  const std::int64_t whole_seconds =
      sys_seconds{sys_days{date}}.time_since_epoch().count() + *hour * 3600 + *minute * 60 + *second - *offset * 60;
  using Time = system_clock::time_point;
  const std::int64_t earliest = duration_cast<seconds>(Time::min().time_since_epoch()).count();
  const std::int64_t latest = duration_cast<seconds>(Time::max().time_since_epoch()).count() - 1;
  if (whole_seconds < earliest || whole_seconds > latest) {
    return std::nullopt;
  }
  return Time{duration_cast<Time::duration>(seconds{whole_seconds}) +
              duration_cast<Time::duration>(nanoseconds{*nanos})};
}

}  // namespace brindlemoor::support
