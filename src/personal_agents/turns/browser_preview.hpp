#pragma once
// The live picture of the browser an agent drives in its running turn, which
// the front end asks for again and again while the agent shows its browser.

#include "browser/views/views.hpp"
#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// {imageBase64, url} of the agent's browser view; none while the agent has
// no running turn, or its turn no browser view yet. Takes the picture on the
// calling thread: the command runs it as a job of the blocking pool.
AgentResult<std::optional<nlohmann::ordered_json>> preview_agent_browser(PersonalAgentService& service,
                                                                         const core::ApplicationState& state,
                                                                         browser::BrowserManager& browsers,
                                                                         std::string_view agent_id);

}  // namespace brindlemoor::personal_agents
