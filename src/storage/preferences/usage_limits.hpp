#pragma once
// The `usageLimits` section of the settings: how the front end shows the
// providers' usage limits, and for which providers and windows.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "records/agent_kind.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class UsageLimitDisplayMode { Used, Remaining };
inline constexpr std::array<std::string_view, 2> usage_limit_display_mode_words{"used", "remaining"};
constexpr std::span<const std::string_view> enum_names(support::Tag<UsageLimitDisplayMode>) {
  return usage_limit_display_mode_words;
}

enum class UsageLimitProvider { Codex, Claude };
// The agents' own identifiers, by which the providers' usage is also named.
inline constexpr std::array<std::string_view, 2> usage_limit_provider_words{
    agents::agent_kind_id(agents::AgentKind::Codex), agents::agent_kind_id(agents::AgentKind::Claude)};
constexpr std::span<const std::string_view> enum_names(support::Tag<UsageLimitProvider>) {
  return usage_limit_provider_words;
}

enum class UsageLimitWindow { Session, Weekly };
inline constexpr std::array<std::string_view, 2> usage_limit_window_words{"session", "weekly"};
constexpr std::span<const std::string_view> enum_names(support::Tag<UsageLimitWindow>) {
  return usage_limit_window_words;
}

struct UsageLimitProviderPreference {
  bool enabled = false;
  UsageLimitProvider provider = UsageLimitProvider::Codex;
  std::vector<UsageLimitWindow> windows;  // in the user's order; repeats are removed only on update
  bool operator==(const UsageLimitProviderPreference&) const = default;
};
const support::RecordReader<UsageLimitProviderPreference>& record_reader(support::Tag<UsageLimitProviderPreference>);

struct UsageLimitPreferences {
  UsageLimitDisplayMode display_mode = UsageLimitDisplayMode::Remaining;
  std::vector<UsageLimitProviderPreference> providers;
  bool operator==(const UsageLimitPreferences&) const = default;
};
const support::RecordReader<UsageLimitPreferences>& record_reader(support::Tag<UsageLimitPreferences>);

}  // namespace brindlemoor::storage
