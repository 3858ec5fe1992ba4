#pragma once
// The services record that set-up gives the companion: every slot that this
// build serves, each holding its own share of what it reads.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "thread_runtime/services/thread_services.hpp"

#include <memory>

namespace brindlemoor::companion_services {

// A service left as none leaves the slots that need it empty: the thread
// runtimes the thread message, the personal agents the agent routes.
companion::CompanionServices make_companion_services(
    std::shared_ptr<const core::ApplicationState> state,
    std::shared_ptr<thread_runtime::ThreadServices> threads = nullptr,
    std::shared_ptr<personal_agents::PersonalAgentService> agents = nullptr);

}  // namespace brindlemoor::companion_services
