#pragma once
// The agent catalogue and the terminal profiles are the same for every
// snapshot until the search path changes: copying their trees and writing
// them out again for each answer was a good part of a snapshot's allocations.

#include <nlohmann/json.hpp>

#include "support/json/json_text_writer.hpp"
#include "workspaces/snapshot/shared_written_list.hpp"

namespace brindlemoor::workspaces {

inline void write_shared_json_value(support::JsonTextWriter& out, const nlohmann::ordered_json& value) {
  out.value(value);
}

using SharedJsonList = SharedWrittenList<nlohmann::ordered_json, write_shared_json_value>;

}  // namespace brindlemoor::workspaces
