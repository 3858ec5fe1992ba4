#pragma once
// The `blackbox` section of the settings: what the workspace event log records
// and how long its clean-up keeps events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

struct BlackboxPreferences {
  std::vector<std::string> excluded_workspace_ids;
  bool record_file_paths = false;
  bool record_prompts = false;
  bool record_structured_payloads = false;
  std::optional<std::int64_t> retention_days;  // none: events are kept without limit
  bool operator==(const BlackboxPreferences&) const = default;
};
const support::RecordReader<BlackboxPreferences>& record_reader(support::Tag<BlackboxPreferences>);

}  // namespace brindlemoor::storage
