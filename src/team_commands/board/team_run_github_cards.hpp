#pragma once
// Mirroring an approved team run onto its team's GitHub project: one parent
// issue for the run and one issue per work item, each labelled, added to the
// project with its Status, and stored as cards of the team's board. The run
// never waits for it and never depends on how it ends; a failure leaves one
// fixed sentence on the board's sync state and stores no card.

#include <string>
#include <string_view>

#include "core/application_state.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::string_view github_cards_failed_text =
    "The swarm is running, but its GitHub Project cards could not be created. Sync the board to retry tracking.";

// The card thread's body, on the caller's thread. Issues of the run and of
// its work items that the board already holds (by their markers) are not
// created again.
void create_team_run_github_cards(const core::ApplicationState& state, const std::string& run_id);

// Starts the body on a thread of the running team runs' registry, which the
// exit joins; a thread that cannot start is not reported.
void start_team_run_github_cards_thread(const core::ApplicationState& state, const std::string& run_id);

}  // namespace brindlemoor::team_commands
