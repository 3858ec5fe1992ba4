#pragma once
// The phone's small fixed-shape forms of what several companion views share:
// text that came from terminals and tools, the terminal list, team members
// and team-run summaries. Each reads the desktop snapshot's JSON and
// tolerates any input.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

// Plain text safe to show: carriage returns and other control characters
// dropped (tab and line feed kept), and each ESC removed together with
// everything up to its first ASCII letter, or to the end without one.
std::string clean_display_text(std::string_view text);

// Every terminal as the phone sees it: first those shown in workspace
// terminal tabs (once per tab that shows them), then the terminals of agent
// runs, placed under the workspace of the task that owns the run.
nlohmann::json companion_terminal_entries(const nlohmann::json& desktop);

nlohmann::json companion_team_member(const nlohmann::json& member);

// The run's identity, status, plan summary and work-item counts.
nlohmann::json companion_team_run_summary(const nlohmann::json& run);

}  // namespace brindlemoor::companion
