#pragma once
// One team run as the phone opens it: its summary, members, plan and work
// items, projected from the desktop snapshot's JSON. File hints are shown as
// short display paths.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

// The scrubbed view of the first run of the snapshot's "teamRuns" with this
// id; none when the snapshot does not list it.
std::optional<nlohmann::json> project_companion_team_run(const nlohmann::json& desktop, const std::string& run_id);

}  // namespace brindlemoor::companion
