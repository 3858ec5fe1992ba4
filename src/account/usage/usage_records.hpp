#pragma once
// The usage picture of the agent providers as the front end receives it,
// and the readings shared by the Claude and Codex readers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::account {

struct ProviderUsageWindow {
  std::string kind;  // "session" or "weekly"
  std::string label;
  std::optional<std::string> resets_at;
  double used_percent = 0;
  std::int64_t window_minutes = 0;
};

struct ProviderUsage {
  std::optional<std::string> retry_at;  // left out of the answer when none
  std::optional<std::string> message;
  std::optional<std::string> plan_type;
  std::string provider;  // "codex" or "claude"
  std::string status;    // "ok", "unavailable" or "error"
  std::string updated_at;
  std::vector<ProviderUsageWindow> windows;
};

struct UsageLimitsSnapshot {
  std::vector<ProviderUsage> providers;
  std::string updated_at;
};

const support::RecordReader<ProviderUsageWindow>& record_reader(support::Tag<ProviderUsageWindow>);
const support::RecordReader<ProviderUsage>& record_reader(support::Tag<ProviderUsage>);
const support::RecordReader<UsageLimitsSnapshot>& record_reader(support::Tag<UsageLimitsSnapshot>);

inline constexpr std::string_view no_usage_windows_message = "No active usage windows were returned.";

nlohmann::ordered_json serialize_usage_limits(const UsageLimitsSnapshot& snapshot);

// The windows found, session first; "ok" with them, "unavailable" without.
ProviderUsage collect_present_windows(std::string provider, std::optional<ProviderUsageWindow> session,
                                      std::optional<ProviderUsageWindow> weekly, std::string updated_at);

// Keeps, in order, the windows whose kind is listed.
void filter_usage_windows(ProviderUsage& usage, const std::vector<std::string>& kinds);

// A reset moment as RFC 3339 with three fractional digits: numbers as Unix
// seconds (or milliseconds above 10^10), texts as RFC 3339 keeping their
// offset, numeric texts as numbers.
std::optional<std::string> parse_reset_time(const nlohmann::json* value);

// Clamped to 0-100.
double clamp_percent(double share);

// RFC 3339 in UTC with milliseconds of `time`, none when it cannot be written.
std::optional<std::string> rfc3339_after(std::chrono::system_clock::time_point base, std::chrono::nanoseconds delay);

}  // namespace brindlemoor::account
