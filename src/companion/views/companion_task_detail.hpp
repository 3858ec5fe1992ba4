#pragma once
// One task as the phone opens it: its full request, and for every agent run
// its timing, exit code, the tail of its output, its project checks and the
// terminal that runs it, read from the desktop snapshot's records.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/run_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::companion {

inline constexpr std::size_t companion_output_records = 250;

nlohmann::json companion_run_detail(const workspaces::DesktopSnapshot& desktop, const runs::AgentRun& run);

// The detail of the first task of the snapshot with this id; none when the
// snapshot does not list it.
std::optional<nlohmann::json> project_companion_task(const workspaces::DesktopSnapshot& desktop,
                                                     const std::string& task_id);

}  // namespace brindlemoor::companion
