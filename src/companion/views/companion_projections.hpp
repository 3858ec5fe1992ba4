#pragma once
// The phone's small fixed-shape forms of what several companion views share:
// text that came from terminals and tools, the terminal list, team members
// and team-run summaries, each read from the desktop snapshot's records.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"
#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::companion {

// Plain text safe to show: carriage returns and other control characters
// dropped (tab and line feed kept), and each ESC removed together with
// everything up to its first ASCII letter, or to the end without one.
std::string clean_display_text(std::string_view text);

// A terminal as the phone sees it, placed in the tab that shows it.
struct CompanionTerminal {
  std::string id;
  std::string kind;
  std::string name;
  std::string status;  // the live session's word, or "unavailable"
  std::string tab_id;  // the agent run's id for the terminal of a run
  std::string tab_name;
  std::string workspace_id;

  bool operator==(const CompanionTerminal&) const = default;
};
const support::RecordReader<CompanionTerminal>& record_reader(support::Tag<CompanionTerminal>);

// Every terminal as the phone sees it: first those shown in workspace
// terminal tabs (once per tab that shows them), then the terminals of agent
// runs, placed under the workspace of the task that owns the run.
std::vector<CompanionTerminal> companion_terminal_entries(const workspaces::DesktopSnapshot& desktop);

// The listed workspace's name; removed_workspace_text when none has the id.
std::string companion_workspace_name(const workspaces::DesktopSnapshot& desktop, std::string_view workspace_id);

nlohmann::json companion_team_member(const teams::TeamMember& member);

// The run's identity, status, plan summary and work-item counts.
nlohmann::json companion_team_run_summary(const teams::TeamRunSummary& run);

}  // namespace brindlemoor::companion
