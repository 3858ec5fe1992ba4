#pragma once
// The request record of saving a routine. Keys outside it are refused.

#include "capabilities/store/capability_records.hpp"
#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::routines {

// The settings as asked, with the routine to replace (none: a new one).
struct SaveRoutineRequest : capabilities::RoutineSettings {
  std::optional<std::string> id;
  agents::AgentKind agent = agents::AgentKind::Codex;
  bool operator==(const SaveRoutineRequest&) const = default;
};
const support::RecordReader<SaveRoutineRequest>& record_reader(support::Tag<SaveRoutineRequest>);

}  // namespace brindlemoor::routines
