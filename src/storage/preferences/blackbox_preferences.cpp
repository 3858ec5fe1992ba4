#include "storage/preferences/blackbox_preferences.hpp"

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

}  // namespace brindlemoor::storage
