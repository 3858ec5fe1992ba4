#pragma once
// The `notifications` and `resourceManager` sections of the settings: front-end
// switches that the back end only keeps and hands back.

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

struct NotificationPreferences {
  bool enabled = false;
  bool needs_input = false;
  bool task_completed = false;
  bool task_failed = false;
  bool operator==(const NotificationPreferences&) const = default;
};
const support::RecordReader<NotificationPreferences>& record_reader(support::Tag<NotificationPreferences>);

struct ResourceManagerPreferences {
  bool enabled = false;
  bool show_cpu = false;
  bool show_memory = false;
  bool show_terminals = false;
  bool operator==(const ResourceManagerPreferences&) const = default;
};
const support::RecordReader<ResourceManagerPreferences>& record_reader(support::Tag<ResourceManagerPreferences>);

}  // namespace brindlemoor::storage
