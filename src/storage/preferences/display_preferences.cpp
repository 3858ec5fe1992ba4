#include "storage/preferences/display_preferences.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<NotificationPreferences>& record_reader(support::Tag<NotificationPreferences>) {
  using R = NotificationPreferences;
  static const RecordReader<R> reader(
      "NotificationPreferences", UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("needsInput", &R::needs_input), field("taskCompleted", &R::task_completed),
       field("taskFailed", &R::task_failed)});
  return reader;
}

template <class Json>
Json write_preferences(const NotificationPreferences& preferences) {
  Json out = Json::object();
  out["enabled"] = preferences.enabled;
  out["needsInput"] = preferences.needs_input;
  out["taskCompleted"] = preferences.task_completed;
  out["taskFailed"] = preferences.task_failed;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const NotificationPreferences&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const NotificationPreferences&);

const RecordReader<ResourceManagerPreferences>& record_reader(support::Tag<ResourceManagerPreferences>) {
  using R = ResourceManagerPreferences;
  static const RecordReader<R> reader(
      "ResourceManagerPreferences", UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("showCpu", &R::show_cpu), field("showMemory", &R::show_memory),
       field("showTerminals", &R::show_terminals)});
  return reader;
}

template <class Json>
Json write_preferences(const ResourceManagerPreferences& preferences) {
  Json out = Json::object();
  out["enabled"] = preferences.enabled;
  out["showCpu"] = preferences.show_cpu;
  out["showMemory"] = preferences.show_memory;
  out["showTerminals"] = preferences.show_terminals;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const ResourceManagerPreferences&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const ResourceManagerPreferences&);

}  // namespace brindlemoor::storage
