#include "storage/preferences/preferences_update.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "storage/preferences/preference_shape.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::storage {
namespace {

// One entry per key: the first keeps its place and takes the values of the last.
template <class T, class KeyOf>
void merge_entries_with_equal_keys(std::vector<T>& entries, KeyOf key_of) {
  std::vector<T> kept;
  kept.reserve(entries.size());
  for (auto& entry : entries) {
    const auto same = std::ranges::find_if(kept, [&](const T& k) { return key_of(k) == key_of(entry); });
    if (same == kept.end()) {
      kept.push_back(std::move(entry));
    } else {
      *same = std::move(entry);
    }
  }
  entries = std::move(kept);
}

// The first of equal values stays; the list may be long, so seen values are kept in a set.
template <class T>
void drop_repeated_values(std::vector<T>& values) {
  std::set<T> seen;
  std::vector<T> kept;
  kept.reserve(values.size());
  for (auto& value : values) {
    if (seen.insert(value).second) kept.push_back(std::move(value));
  }
  values = std::move(kept);
}

void remove_repeated_entries(RuntimePreferences& preferences) {
  merge_entries_with_equal_keys(preferences.agent_budgets, [](const AgentUsageBudget& b) { return b.agent; });
  auto& providers = preferences.usage_limits.providers;
  merge_entries_with_equal_keys(providers, [](const UsageLimitProviderPreference& p) { return p.provider; });
  for (auto& provider : providers) drop_repeated_values(provider.windows);
  drop_repeated_values(preferences.blackbox.excluded_workspace_ids);
}

}  // namespace

const support::RecordReader<PhaseTenRuntimePreferencesRequest>& record_reader(
    support::Tag<PhaseTenRuntimePreferencesRequest>) {
  using R = PhaseTenRuntimePreferencesRequest;
  static const support::RecordReader<R> reader("PhaseTenRuntimePreferencesRequest", support::UnknownKeys::refuse,
                                               preference_section_fields<R>());
  return reader;
}

std::optional<RuntimePreferences> read_preferences_update(const PhaseTenRuntimePreferencesRequest& request) {
  // The sections joined again under their own keys, by the request's table.
  const auto sections = support::write_record<nlohmann::json>(request);
  if (!preference_sections_have_exact_shape(sections)) return std::nullopt;
  auto preferences = deserialize_runtime_preferences(sections);
  if (!preferences) return std::nullopt;
  remove_repeated_entries(*preferences);
  return std::move(*preferences);
}

std::expected<void, PreferencesStoreError> store_runtime_preferences(DatabaseHandle& handle,
                                                                     const RuntimePreferences& preferences) {
  using Kind = PreferencesStoreError::Kind;
  const auto text = serialize_runtime_preferences(preferences);
  if (!text) return std::unexpected(PreferencesStoreError{Kind::not_encoded, {}});
  if (auto stored = write_runtime_meta(handle, meta_keys::runtime_preferences, *text); !stored) {
    return std::unexpected(PreferencesStoreError{Kind::not_stored, std::move(stored.error())});
  }
  const std::string_view keep = preferences.keep_inactive_workspaces_running ? "true" : "false";
  if (auto stored = write_runtime_meta(handle, meta_keys::keep_inactive_workspaces_running, keep); !stored) {
    return std::unexpected(PreferencesStoreError{Kind::not_stored, std::move(stored.error())});
  }
  return {};
}

}  // namespace brindlemoor::storage
