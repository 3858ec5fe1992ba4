#include "storage/preferences/usage_limits.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<UsageLimitProviderPreference>& record_reader(support::Tag<UsageLimitProviderPreference>) {
  using R = UsageLimitProviderPreference;
  static const support::RecordReader<R> reader(
      "UsageLimitProviderPreference", support::UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("provider", &R::provider), field("windows", &R::windows)});
  return reader;
}

const support::RecordReader<UsageLimitPreferences>& record_reader(support::Tag<UsageLimitPreferences>) {
  using R = UsageLimitPreferences;
  static const support::RecordReader<R> reader(
      "UsageLimitPreferences", support::UnknownKeys::ignore,
      {field("displayMode", &R::display_mode), field("providers", &R::providers)});
  return reader;
}

}  // namespace brindlemoor::storage
