#pragma once
// Which runtimes are installed and speak the agent protocol, for the front
// end to show before an agent is created or edited.

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// [{id, installed, ready, detail, setupUrl}] for "hermes", then "goose".
nlohmann::json list_runtime_statuses();

}  // namespace brindlemoor::personal_agents
