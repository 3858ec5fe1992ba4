#include "account/usage/usage_records.hpp"

#include "support/text/time_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brindlemoor::account {
namespace {

// Unix seconds to RFC 3339; none past year 9999.
std::optional<std::string> from_unix_seconds(double seconds) {
  if (seconds < 0) seconds = 0;
  constexpr double last_second = 253'402'300'799.0;  // 9999-12-31T23:59:59Z
  if (!(seconds <= last_second)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  return support::rfc3339_utc_millis(std::chrono::sys_seconds(std::chrono::seconds(whole)));
}

std::optional<double> parse_finite_or_special(std::string_view text, bool& numeric) {
  numeric = false;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    numeric = true;
    return std::nullopt;
  }
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  numeric = true;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The offset part of an RFC 3339 text that parsed: "Z" or "+HH:MM".
std::optional<std::string> rewrite_with_own_offset(std::string_view text) {
  const auto utc = support::parse_rfc3339(text);
  if (!utc) return std::nullopt;
  const char last = text.back();
  if (last == 'Z' || last == 'z') return support::rfc3339_utc_millis(*utc);
  if (text.size() < 6) return std::nullopt;
  const auto offset = text.substr(text.size() - 6);
  const int sign = offset[0] == '-' ? -1 : 1;
  const int minutes =
      sign * (((offset[1] - '0') * 10 + (offset[2] - '0')) * 60 + (offset[4] - '0') * 10 + (offset[5] - '0'));
  auto local = support::rfc3339_utc_millis(*utc + std::chrono::minutes(minutes));
  local.pop_back();  // the "Z"
  return local + std::string(offset);
}

}  // namespace

double clamp_percent(double share) { return std::clamp(share, 0.0, 100.0); }

std::optional<std::string> parse_reset_time(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  double number = 0;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    bool numeric = false;
    const auto parsed = parse_finite_or_special(text, numeric);
    if (!numeric) return rewrite_with_own_offset(text);
    if (!parsed) return std::nullopt;
    number = *parsed;
  } else if (value->is_number()) {
    number = value->get<double>();
  } else {
    return std::nullopt;
  }
  if (number > 10'000'000'000.0) number /= 1000.0;
  return from_unix_seconds(number);
}

std::optional<std::string> rfc3339_after(std::chrono::system_clock::time_point base, std::chrono::nanoseconds delay) {
  using namespace std::chrono;
  const auto base_ms = time_point_cast<milliseconds>(base).time_since_epoch().count();
  const auto delay_ms = duration_cast<milliseconds>(delay).count();
  constexpr std::int64_t last_ms = 253'402'300'799'999;
  if (delay_ms < 0 || delay_ms > last_ms - base_ms) return std::nullopt;
  return support::rfc3339_utc_millis(sys_time<milliseconds>(milliseconds(base_ms + delay_ms)));
}

ProviderUsage collect_present_windows(std::string provider, std::optional<ProviderUsageWindow> session,
                                      std::optional<ProviderUsageWindow> weekly, std::string updated_at) {
  ProviderUsage usage;
  usage.provider = std::move(provider);
  usage.updated_at = std::move(updated_at);
  if (session) usage.windows.push_back(std::move(*session));
  if (weekly) usage.windows.push_back(std::move(*weekly));
  if (usage.windows.empty()) {
    usage.status = "unavailable";
    usage.message = std::string(no_usage_windows_message);
  } else {
    usage.status = "ok";
  }
  return usage;
}

void filter_usage_windows(ProviderUsage& usage, const std::vector<std::string>& kinds) {
  std::erase_if(usage.windows, [&](const ProviderUsageWindow& window) {
    return std::find(kinds.begin(), kinds.end(), window.kind) == kinds.end();
  });
}

const support::RecordReader<ProviderUsageWindow>& record_reader(support::Tag<ProviderUsageWindow>) {
  using R = ProviderUsageWindow;
  using support::field;
  static const support::RecordReader<R> reader(
      "ProviderUsageWindow", support::UnknownKeys::ignore,
      {field("kind", &R::kind), field("label", &R::label), field("resetsAt", &R::resets_at),
       field("usedPercent", &R::used_percent), field("windowMinutes", &R::window_minutes)});
  return reader;
}

const support::RecordReader<ProviderUsage>& record_reader(support::Tag<ProviderUsage>) {
  using R = ProviderUsage;
  using support::field;
  static const support::RecordReader<R> reader(
      "ProviderUsage", support::UnknownKeys::ignore,
      {support::left_out_when_none(field("retryAt", &R::retry_at)), field("message", &R::message),
       field("planType", &R::plan_type), field("provider", &R::provider), field("status", &R::status),
       field("updatedAt", &R::updated_at), field("windows", &R::windows)});
  return reader;
}

const support::RecordReader<UsageLimitsSnapshot>& record_reader(support::Tag<UsageLimitsSnapshot>) {
  using R = UsageLimitsSnapshot;
  using support::field;
  static const support::RecordReader<R> reader("UsageLimitsSnapshot", support::UnknownKeys::ignore,
                                               {field("providers", &R::providers), field("updatedAt", &R::updated_at)});
  return reader;
}

nlohmann::ordered_json serialize_usage_limits(const UsageLimitsSnapshot& snapshot) {
  return support::write_record<nlohmann::ordered_json>(snapshot);
}

}  // namespace brindlemoor::account
