#pragma once
// One team run as the phone opens it: its summary, members, plan and work
// items, read from the run's record. File hints are shown as short display
// paths.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "teams/team_run_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::companion {

// The scrubbed view of the run.
nlohmann::json companion_team_run_view(const teams::TeamRunSummary& run);

// The view of the first of the snapshot's team runs with this id; none when
// the snapshot does not list it.
std::optional<nlohmann::json> project_companion_team_run(const workspaces::DesktopSnapshot& desktop,
                                                         const std::string& run_id);

}  // namespace brindlemoor::companion
