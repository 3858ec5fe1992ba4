#pragma once
// The calls of a run that did not do their work, each with its agent's
// reason. A review shows them beside the changed files: a run whose write
// was refused changed nothing, and the user learns why instead of seeing an
// empty list.

#include <optional>
#include <string>
#include <vector>

#include "records/event_records.hpp"

namespace brindlemoor::runs {

struct RunToolFailure {
  std::optional<std::string> name;  // the tool, when the agent named it at the call or its end
  std::string reason;

  friend bool operator==(const RunToolFailure&, const RunToolFailure&) = default;
};

// In the order the calls ended.
std::vector<RunToolFailure> collect_run_tool_failures(const std::vector<events::CanonicalEvent>& events);

}  // namespace brindlemoor::runs
