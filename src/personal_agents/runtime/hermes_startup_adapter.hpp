#pragma once
// The Python program Hermes's own interpreter runs in place of `hermes acp`
// when an agent turn or a reasoning effort needs adjustments inside the
// Hermes process. It changes no installed file and no user configuration.

#include <string_view>

namespace brindlemoor::personal_agents {

std::string_view hermes_startup_adapter();

}  // namespace brindlemoor::personal_agents
