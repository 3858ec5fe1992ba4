#pragma once
// The services record that set-up gives the companion: every slot that this
// build serves, each holding its own share of the application state.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"

#include <memory>

namespace brindlemoor::companion_services {

companion::CompanionServices make_companion_services(std::shared_ptr<const core::ApplicationState> state);

}  // namespace brindlemoor::companion_services
