#pragma once
// The phone's reads, built afresh on every call from the desktop snapshot
// and the thread store; nothing is cached or written. A failure is the
// phone's own sentence, never the desktop's error.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"

#include <string>

namespace brindlemoor::companion_services {

using companion::CompanionServiceResult;

// The snapshot with the most recently active threads of every listed workspace.
CompanionServiceResult companion_snapshot_service(const core::ApplicationState& state);

CompanionServiceResult companion_task_detail_service(const core::ApplicationState& state, const std::string& task_id);

// The thread store's own phone view, its failure text unchanged.
CompanionServiceResult companion_thread_view_service(const core::ApplicationState& state, const std::string& thread_id);

CompanionServiceResult companion_team_run_view_service(const core::ApplicationState& state, const std::string& run_id);

}  // namespace brindlemoor::companion_services
