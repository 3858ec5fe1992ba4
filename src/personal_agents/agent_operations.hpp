#pragma once
// The operation router behind the personal agents' one command: it reads
// the request's `operation` and carries it out, answering one JSON value or
// one sentence for the user. The companion and the schedule timer call it
// directly with requests of the same form.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::string_view unsupported_operation_message = "This agent operation is not supported.";

// Runs one operation to its end on the calling thread. A request that is not
// an object reads as an object without members.
AgentResult<nlohmann::json> handle_personal_agent_operation(PersonalAgentService& service,
                                                            const core::ApplicationState& state,
                                                            const nlohmann::json& request);

}  // namespace brindlemoor::personal_agents
