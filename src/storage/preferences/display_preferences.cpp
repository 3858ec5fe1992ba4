#include "storage/preferences/display_preferences.hpp"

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

const RecordReader<ResourceManagerPreferences>& record_reader(support::Tag<ResourceManagerPreferences>) {
  using R = ResourceManagerPreferences;
  static const RecordReader<R> reader(
      "ResourceManagerPreferences", UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("showCpu", &R::show_cpu), field("showMemory", &R::show_memory),
       field("showTerminals", &R::show_terminals)});
  return reader;
}

}  // namespace brindlemoor::storage
