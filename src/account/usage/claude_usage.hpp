#pragma once
// Claude's usage windows, read from the OAuth usage resource with the
// credential that Claude Code keeps, behind a cache that keeps the request
// rate low and backs off when the provider says so.

#include "account/providers/provider_http.hpp"
#include "account/usage/usage_records.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::account {

struct ClaudeUsageCache {
  // Held across the whole request, so overlapping refreshes ask once.
  std::mutex mutex;
  std::chrono::steady_clock::time_point valid_until{};
  std::optional<ProviderUsage> record;  // with its retryAt, before window selection
  std::uint32_t rate_limit_count = 0;   // consecutive rate limits; stays at its maximum
};

struct ClaudeUsageReading {
  ProviderUsage usage;
  std::chrono::nanoseconds retry_delay{};
  bool rate_limited = false;
};

// Where the usage resource lives: BRINDLEMOOR_CLAUDE_API_ORIGIN when set,
// else the provider's own API origin, followed by "/api/oauth/usage". Only
// an https address is ever asked.
std::string claude_usage_address();

// Claude Code's folder: CLAUDE_CONFIG_DIR, else ".claude" in the home folder.
std::optional<std::filesystem::path> claude_config_folder();

ClaudeUsageReading read_claude_usage(ProviderHttpClient& client, const std::string& fetch_time);

ProviderUsage parse_claude_usage(std::string_view body, const std::string& fetch_time);

// The cached entry while it is fresh, else a new reading that refills the
// cache (retryAt set from the period chosen).
ProviderUsage read_cached_claude_usage(ClaudeUsageCache& cache, ProviderHttpClient& client);

}  // namespace brindlemoor::account
