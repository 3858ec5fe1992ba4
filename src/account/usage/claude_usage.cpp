#include "account/usage/claude_usage.hpp"

#include "platform/file_bytes.hpp"
#include "records/agent_kind.hpp"
#include "support/text/time_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace brindlemoor::account {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view default_claude_api_origin = "https://api.anthropic.com";
constexpr std::uintmax_t credential_file_limit = 1'048'576;
constexpr std::string_view rate_limited_message =
    "Claude usage is rate limited. Retrying automatically after the server cooldown.";

std::optional<std::string> read_access_token() {
  const auto folder = claude_config_folder();
  if (!folder) return std::nullopt;
  const auto file = *folder / ".credentials.json";
  const auto bytes = platform::read_file_bytes(file, credential_file_limit + 1);
  if (!bytes || bytes->size() > credential_file_limit) return std::nullopt;
  const auto root = nlohmann::json::parse(*bytes, nullptr, false);
  if (!root.is_object()) return std::nullopt;
  const auto oauth = root.find("claudeAiOauth");
  if (oauth == root.end() || !oauth->is_object()) return std::nullopt;
  const auto token = oauth->find("accessToken");
  if (token == oauth->end() || !token->is_string()) return std::nullopt;
  const auto& text = token->get_ref<const std::string&>();
  if (text.size() < 16 || text.size() > 16384 ||
      text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

ProviderUsage claude_entry(std::string status, std::string message, const std::string& fetch_time) {
  ProviderUsage usage;
  usage.provider = agents::agent_kind_id(agents::AgentKind::Claude);
  usage.status = std::move(status);
  usage.message = std::move(message);
  usage.updated_at = fetch_time;
  return usage;
}

std::optional<ProviderUsageWindow> parse_claude_usage_window(const nlohmann::json& root, const char* member,
                                                             std::int64_t minutes, const char* label,
                                                             const char* kind) {
  if (!root.is_object()) return std::nullopt;
  const auto window = root.find(member);
  if (window == root.end() || !window->is_object()) return std::nullopt;
  auto share = window->find("utilization");
  if (share == window->end()) share = window->find("used_percentage");
  if (share == window->end() || !share->is_number()) return std::nullopt;
  const auto resets = window->find("resets_at");
  return ProviderUsageWindow{.kind = kind,
                             .label = label,
                             .resets_at = parse_reset_time(resets == window->end() ? nullptr : &*resets),
                             .used_percent = clamp_percent(share->get<double>()),
                             .window_minutes = minutes};
}

std::chrono::nanoseconds longer(std::chrono::nanoseconds a, std::optional<std::chrono::nanoseconds> b) {
  return b && *b > a ? *b : a;
}

}  // namespace

std::string claude_usage_address() {
  std::string_view origin = default_claude_api_origin;
  if (const char* configured = std::getenv("BRINDLEMOOR_CLAUDE_API_ORIGIN");
      configured != nullptr && *configured != '\0') {
    origin = configured;
  }
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return std::string(origin) + "/api/oauth/usage";
}

std::optional<std::filesystem::path> claude_config_folder() {
  if (const char* configured = std::getenv("CLAUDE_CONFIG_DIR"); configured != nullptr) {
    return std::filesystem::path(configured);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr) return std::filesystem::path(home) / ".claude";
  return std::nullopt;
}

ProviderUsage parse_claude_usage(std::string_view body, const std::string& fetch_time) {
  const auto root = nlohmann::json::parse(body, nullptr, false);
  return collect_present_windows(std::string(agents::agent_kind_id(agents::AgentKind::Claude)),
                                 parse_claude_usage_window(root, "five_hour", 300, "5 hour", "session"),
                                 parse_claude_usage_window(root, "seven_day", 10080, "Weekly", "weekly"), fetch_time);
}

ClaudeUsageReading read_claude_usage(ProviderHttpClient& client, const std::string& fetch_time) {
  const auto token = read_access_token();
  if (!token) return {claude_entry("unavailable", "Claude credentials were not found.", fetch_time), 60s, false};
  // The token is a bearer credential: it never travels in clear, whatever
  // origin the setting names.
  const auto address = claude_usage_address();
  const auto response = address.starts_with("https://")
                            ? read_provider_response(client.get(address, {{"anthropic-beta", "oauth-2025-04-20"},
                                                                          {"Authorization", "Bearer " + *token}}))
                            : std::unexpected(std::string("request failed"));
  if (!response) {
    return {claude_entry("error", "Claude usage is temporarily unavailable. Retrying automatically.", fetch_time), 60s,
            false};
  }
  const bool rate_limited = response->status == 429;
  const auto delay =
      longer(rate_limited ? std::chrono::nanoseconds(300s) : std::chrono::nanoseconds(60s), response->retry_after);
  if (response->status >= 200 && response->status <= 299) {
    return {parse_claude_usage(response->body, fetch_time), delay, false};
  }
  std::string message = "Claude usage is temporarily unavailable. Retrying automatically.";
  if (response->status == 401 || response->status == 403) {
    message = "Claude usage could not authenticate. Check your Claude Code sign-in.";
  } else if (rate_limited) {
    message = std::string(rate_limited_message);
  }
  return {claude_entry("error", std::move(message), fetch_time), delay, rate_limited};
}

ProviderUsage read_cached_claude_usage(ClaudeUsageCache& cache, ProviderHttpClient& client) {
  std::lock_guard lock(cache.mutex);
  if (cache.record && std::chrono::steady_clock::now() < cache.valid_until) return *cache.record;
  auto reading = read_claude_usage(client, support::now_rfc3339());
  std::chrono::nanoseconds period = reading.retry_delay;
  if (reading.rate_limited) {
    const auto limit = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t n = cache.rate_limit_count == limit ? 4 : std::min<std::uint32_t>(cache.rate_limit_count, 4);
    if (cache.rate_limit_count < limit) ++cache.rate_limit_count;
    const auto back_off = std::min<std::chrono::nanoseconds>(std::chrono::seconds(300LL << n), 3600s);
    period = std::max(back_off, reading.retry_delay);
    reading.usage.message = std::string(rate_limited_message);
  } else if (reading.usage.status == "ok") {
    cache.rate_limit_count = 0;
    period = std::max<std::chrono::nanoseconds>(600s, reading.retry_delay);
  }
  reading.usage.retry_at = rfc3339_after(std::chrono::system_clock::now(), period);
  const auto now = std::chrono::steady_clock::now();
  cache.valid_until = period > std::chrono::steady_clock::time_point::max() - now ? now + 300s : now + period;
  cache.record = reading.usage;
  return reading.usage;
}

}  // namespace brindlemoor::account
