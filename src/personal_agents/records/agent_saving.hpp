#pragma once
// The operation "save": creates a personal agent, or edits one while it is
// not working, from the request's `draft`, and answers the stored record.

#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "storage/engine/database.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// The memory file every new agent starts with.
inline constexpr std::string_view initial_memory =
    "# Memory\n\nKeep useful preferences, decisions, and ongoing work here.\n";

// A request with a text `id` edits that agent; without one a new agent is
// made. The draft is checked whole, and its runtime for being ready, before
// anything is locked or written; an edit keeps every member of the stored
// record that the draft does not set.
AgentResult<nlohmann::json> save_agent(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                       storage::DatabaseHandle& database, const nlohmann::json& request);

}  // namespace brindlemoor::personal_agents
