#include "account/usage/usage_limits.hpp"

#include "account/providers/provider_http.hpp"
#include "account/usage/codex_usage.hpp"
#include "agents/detection/search_path_stamp.hpp"
#include "core/integration_errors.hpp"
#include "records/agent_kind.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/preferences/runtime_preferences.hpp"
#include "support/text/time_text.hpp"
#include "workspaces/snapshot/snapshot_services.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::account {
namespace {

std::optional<std::string> detected_codex_path() {
  for (const auto& agent : workspaces::serialize_snapshot_agents(agents::stamp_search_path())) {
    if (!agent.is_object()) continue;
    const auto id = agent.find("id");
    const auto path = agent.find("executablePath");
    if (id != agent.end() && *id == agents::agent_kind_id(agents::AgentKind::Codex) && path != agent.end() &&
        path->is_string()) {
      return path->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> select_usage_windows(
    const std::vector<storage::UsageLimitProviderPreference>& providers, storage::UsageLimitProvider provider) {
  for (const auto& entry : providers) {
    if (entry.provider != provider || !entry.enabled) continue;
    std::vector<std::string> kinds;
    for (const auto window : entry.windows)
      kinds.emplace_back(window == storage::UsageLimitWindow::Session ? "session" : "weekly");
    return kinds;
  }
  return std::nullopt;
}

std::expected<UsageLimitsSnapshot, ipc::CommandError> refresh_provider_usage(core::ApplicationState& state,
                                                                             ClaudeUsageCache& claude_cache,
                                                                             LastUsageSnapshot& last) {
  UsageLimitsSnapshot snapshot{.providers = {}, .updated_at = support::now_rfc3339()};
  const auto stored = storage::load_runtime_preferences(*state.database);
  if (!stored) return std::unexpected(core::integration_operation_failed());
  const auto preferences = storage::deserialize_runtime_preferences(*stored);
  if (!preferences) return std::unexpected(core::integration_operation_failed());
  const auto& providers = preferences->usage_limits.providers;

  if (const auto kinds = select_usage_windows(providers, storage::UsageLimitProvider::Codex)) {
    if (const auto path = detected_codex_path()) {
      auto usage = read_codex_usage(*path, snapshot.updated_at);
      filter_usage_windows(usage, *kinds);
      snapshot.providers.push_back(std::move(usage));
    }
  }
  if (const auto kinds = select_usage_windows(providers, storage::UsageLimitProvider::Claude)) {
    auto client = build_provider_http_client();
    if (!client) return std::unexpected(client.error());
    auto usage = read_cached_claude_usage(claude_cache, *client);
    filter_usage_windows(usage, *kinds);
    snapshot.providers.push_back(std::move(usage));
  }
  {
    std::lock_guard lock(last.mutex);
    last.snapshot = snapshot;
    last.stored_at = std::chrono::system_clock::now();
  }
  return snapshot;
}

}  // namespace brindlemoor::account
