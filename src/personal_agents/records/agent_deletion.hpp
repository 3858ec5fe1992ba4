#pragma once
// Retiring an agent. Archiving hides and freezes it with its files kept;
// deleting removes its folder and repairs every group and schedule that
// named it. A deletion renames the folder aside first, rewrites the related
// files one by one, puts everything back when a write fails, and removes the
// folder only at the end, without following links.

#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <filesystem>
#include <string_view>

namespace brindlemoor::personal_agents {

inline constexpr std::string_view deleting_folder_prefix = "deleting-";

// Marks the agent's record `archived`; refused while the agent works.
AgentResult<void> archive_agent(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                std::string_view id);

// Removes the agent, its schedules and its place in groups; a group left
// with fewer than two members keeps its schedules, switched off.
AgentResult<void> delete_agent(PersonalAgentService& service, const std::filesystem::path& data_folder,
                               std::string_view id);

}  // namespace brindlemoor::personal_agents
