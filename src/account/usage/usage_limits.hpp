#pragma once
// The usage picture of Codex and Claude for the providers and windows the
// user chose in the settings. Nothing is stored; the last answer is kept in
// memory for whoever wants it next.

#include "account/usage/claude_usage.hpp"
#include "account/usage/usage_records.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/preferences/usage_limits.hpp"

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::account {

struct LastUsageSnapshot {
  std::mutex mutex;
  std::optional<UsageLimitsSnapshot> snapshot;
  std::chrono::system_clock::time_point stored_at{};
};

// The window kinds of the first enabled entry for the provider; none when
// no entry is enabled.
std::optional<std::vector<std::string>> select_usage_windows(
    const std::vector<storage::UsageLimitProviderPreference>& providers, storage::UsageLimitProvider provider);

// OPERATION_FAILED when the settings cannot be read or Claude's client cannot be built.
std::expected<UsageLimitsSnapshot, ipc::CommandError> refresh_provider_usage(core::ApplicationState& state,
                                                                             ClaudeUsageCache& claude_cache,
                                                                             LastUsageSnapshot& last);

}  // namespace brindlemoor::account
