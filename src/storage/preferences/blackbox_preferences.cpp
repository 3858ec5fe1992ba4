#include "storage/preferences/blackbox_preferences.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<BlackboxPreferences>& record_reader(support::Tag<BlackboxPreferences>) {
  using R = BlackboxPreferences;
  static const support::RecordReader<R> reader(
      "BlackboxPreferences", support::UnknownKeys::ignore,
      {field("excludedWorkspaceIds", &R::excluded_workspace_ids), field("recordFilePaths", &R::record_file_paths),
       field("recordPrompts", &R::record_prompts), field("recordStructuredPayloads", &R::record_structured_payloads),
       field("retentionDays", &R::retention_days)});
  return reader;
}

template <class Json>
Json write_preferences(const BlackboxPreferences& preferences) {
  Json out = Json::object();
  out["excludedWorkspaceIds"] = list_value<Json>(preferences.excluded_workspace_ids);
  out["recordFilePaths"] = preferences.record_file_paths;
  out["recordPrompts"] = preferences.record_prompts;
  out["recordStructuredPayloads"] = preferences.record_structured_payloads;
  out["retentionDays"] = optional_value<Json>(preferences.retention_days);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const BlackboxPreferences&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const BlackboxPreferences&);

}  // namespace brindlemoor::storage
