#include "account/usage/codex_usage.hpp"

#include "agents/codex/codex_app_server.hpp"
#include "records/agent_kind.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::account {
namespace {

using namespace std::chrono_literals;

using Clock = agents::CodexAppServer::Clock;

constexpr std::array<std::string_view, 10> secret_words = {"token",      "secret",        "password", "credential",
                                                           "cookie",     "authorization", "api_key",  "apikey",
                                                           "access_key", "refresh_token"};

ProviderUsage codex_failure(const std::string& updated_at) {
  ProviderUsage usage;
  usage.provider = agents::agent_kind_id(agents::AgentKind::Codex);
  usage.status = "error";
  usage.message = "Codex usage could not be read.";
  usage.updated_at = updated_at;
  return usage;
}

// The program the path names, links followed, when it is a regular file
// this user may execute.
std::optional<std::filesystem::path> resolve_codex_program(const std::string& path) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  struct stat info {};
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::access(resolved.c_str(), X_OK) != 0) return std::nullopt;
  return resolved;
}

std::vector<std::string> output_lines(std::string_view bytes) {
  const auto text = support::decode_lossy(bytes);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    at = end + 1;
  }
  return lines;
}

const nlohmann::json* find_rate_limits_object(const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (const auto* found = find_rate_limits_object(element)) return found;
    }
    return nullptr;
  }
  if (!value.is_object()) return nullptr;
  if (const auto limits = value.find("rateLimits"); limits != value.end()) {
    if (!limits->is_null()) return &*limits;
  } else if (const auto snake = value.find("rate_limits"); snake != value.end() && !snake->is_null()) {
    return &*snake;
  }
  const auto result = value.find("result");
  return result == value.end() ? nullptr : find_rate_limits_object(*result);
}

const nlohmann::json* first_member(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const auto found = object.find(key); found != object.end()) return &*found;
  }
  return nullptr;
}

std::optional<std::int64_t> read_minutes(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    const bool negative = text.starts_with('-');
    if (text.starts_with('+') || negative) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::int64_t number = 0;
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), number);
    if (error != std::errc{} || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

std::string window_label(std::int64_t minutes, const std::string& kind) {
  if (minutes >= 9000) return "Weekly";
  if (minutes > 360) return kind;
  return std::to_string(std::max<std::int64_t>(minutes / 60, 1)) + " hour";
}

std::optional<ProviderUsageWindow> parse_codex_usage_window(const nlohmann::json* value, const std::string& kind,
                                                            std::int64_t default_minutes) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const auto* share_value = first_member(*value, {"usedPercent", "used_percent", "utilization"});
  if (share_value == nullptr) return std::nullopt;
  double share = 0;
  if (share_value->is_number()) {
    share = share_value->get<double>();
  } else if (share_value->is_string()) {
    const auto& text = share_value->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), share);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::int64_t minutes = default_minutes;
  if (const auto* given = first_member(*value, {"windowDurationMins", "window_duration_mins"})) {
    if (const auto read = read_minutes(*given); read && *read >= 1) minutes = *read;
  }
  const auto* resets = first_member(*value, {"resetsAt", "resets_at"});
  return ProviderUsageWindow{.kind = kind,
                             .label = window_label(minutes, kind),
                             .resets_at = parse_reset_time(resets),
                             .used_percent = clamp_percent(share),
                             .window_minutes = minutes};
}

ProviderUsage usage_from_values(const std::vector<nlohmann::json>& values, const std::string& updated_at) {
  const nlohmann::json* limits = nullptr;
  for (const auto& value : values) {
    if ((limits = find_rate_limits_object(value)) != nullptr) break;
  }
  std::optional<ProviderUsageWindow> session;
  std::optional<ProviderUsageWindow> weekly;
  std::optional<std::string> plan;
  if (limits != nullptr && limits->is_object()) {
    const auto primary = limits->find("primary");
    const auto secondary = limits->find("secondary");
    session = parse_codex_usage_window(primary == limits->end() ? nullptr : &*primary, "session", 300);
    weekly = parse_codex_usage_window(secondary == limits->end() ? nullptr : &*secondary, "weekly", 10080);
    if (const auto plan_type = limits->find("planType"); plan_type != limits->end() && plan_type->is_string()) {
      plan = plan_type->get<std::string>();
    }
  }
  auto usage = collect_present_windows(std::string(agents::agent_kind_id(agents::AgentKind::Codex)), std::move(session),
                                       std::move(weekly), updated_at);
  usage.plan_type = std::move(plan);
  return usage;
}

}  // namespace

nlohmann::json redact_secret_fields(nlohmann::json value) {
  if (value.is_array()) {
    for (auto& element : value) element = redact_secret_fields(std::move(element));
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      const std::string lowered = support::ascii_lower(key);
      const bool secret = std::any_of(secret_words.begin(), secret_words.end(),
                                      [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
      member = secret ? nlohmann::json("[redacted]") : redact_secret_fields(std::move(member));
    }
  }
  return value;
}

ProviderUsage parse_codex_rate_limits(std::string_view output, const std::string& updated_at) {
  std::vector<nlohmann::json> values;
  if (auto whole = nlohmann::json::parse(output, nullptr, false); !whole.is_discarded()) {
    values.push_back(std::move(whole));
  } else {
    for (const auto& line : output_lines(output)) {
      if (auto value = nlohmann::json::parse(line, nullptr, false); !value.is_discarded()) {
        values.push_back(std::move(value));
      }
    }
  }
  return usage_from_values(values, updated_at);
}

ProviderUsage read_codex_usage(const std::string& executable_path, const std::string& updated_at) {
  const auto program = resolve_codex_program(executable_path);
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (!program || error) return codex_failure(updated_at);
  agents::CodexServerLaunch launch;
  launch.program = *program;
  launch.arguments = {"-s", "read-only", "-a", "never", "app-server"};
  launch.folder = std::move(folder);
  launch.output_byte_limit = codex_output_limit;
  auto started = agents::CodexAppServer::start(launch);
  if (!started) return codex_failure(updated_at);
  auto& codex = **started;
  std::expected<nlohmann::json, agents::CodexCallFailure> limits = codex.initialize(Clock::now() + 30s);
  if (limits) limits = codex.read_rate_limits(Clock::now() + 12s);
  // Stopped before its standard error is counted: the count is whole then.
  codex.stop();
  if (!limits || codex.error_output_bytes() > codex_output_limit) return codex_failure(updated_at);
  std::vector<nlohmann::json> values(1, redact_secret_fields(std::move(*limits)));
  return usage_from_values(values, updated_at);
}

}  // namespace brindlemoor::account
