#include "storage/preferences/usage_limits.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<UsageLimitProviderPreference>& record_reader(support::Tag<UsageLimitProviderPreference>) {
  using R = UsageLimitProviderPreference;
  static const support::RecordReader<R> reader(
      "UsageLimitProviderPreference", support::UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("provider", &R::provider), field("windows", &R::windows)});
  return reader;
}

template <class Json>
Json write_preferences(const UsageLimitProviderPreference& provider) {
  Json out = Json::object();
  out["enabled"] = provider.enabled;
  out["provider"] = word(provider.provider);
  out["windows"] = list_value<Json>(provider.windows);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const UsageLimitProviderPreference&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const UsageLimitProviderPreference&);

const support::RecordReader<UsageLimitPreferences>& record_reader(support::Tag<UsageLimitPreferences>) {
  using R = UsageLimitPreferences;
  static const support::RecordReader<R> reader(
      "UsageLimitPreferences", support::UnknownKeys::ignore,
      {field("displayMode", &R::display_mode), field("providers", &R::providers)});
  return reader;
}

template <class Json>
Json write_preferences(const UsageLimitPreferences& preferences) {
  Json out = Json::object();
  out["displayMode"] = word(preferences.display_mode);
  out["providers"] = list_value<Json>(preferences.providers);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const UsageLimitPreferences&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const UsageLimitPreferences&);

}  // namespace brindlemoor::storage
