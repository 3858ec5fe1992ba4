#pragma once
// A phone approves a team run's stored plan or sends it back with feedback
// through the same bodies as the desktop. The run layer decides whether the
// run allows it; the phone learns only that it did not.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"

#include <string>

namespace brindlemoor::companion_services {

// The run's view after approval, or "The team plan could not be approved.".
companion::CompanionServiceResult companion_plan_approval_service(const core::ApplicationState& state,
                                                                  const std::string& run_id);

// The run's view once sent back to planning, or "The team plan could not be revised.".
companion::CompanionServiceResult companion_plan_revision_service(const core::ApplicationState& state,
                                                                  const std::string& run_id,
                                                                  const std::string& feedback);

}  // namespace brindlemoor::companion_services
