#pragma once
// What the front end shows of agents: the list with each agent's live status,
// and one agent opened with its conversation (the reply being written shown
// as a last, streaming row), its pending approvals and what it presents
// beside the chat. Whether an agent is busy lives only in the worker
// registry; its stored `status` is always "idle".

#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/records/agent_records.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t listed_agent_folder_limit = 1'000;

// The records of the readable, non-archived agents among the first 1000
// entries of the agents folder, in the folder's own order, each decorated.
AgentResult<std::vector<nlohmann::json>> list_personal_agents(AgentWorkerRegistry& workers,
                                                              const std::filesystem::path& data_folder);

// Adds `status` ("working", "waiting" or "idle"), `progress` and, while a
// turn runs, `turnId` to the record.
void decorate_agent_status(AgentWorkerRegistry& workers, nlohmann::json& agent);

// Adds the reply a running turn is still writing to the transcript's rows,
// as a streaming row under the turn's id, unless a row of that id is there.
void add_live_reply(nlohmann::json& rows, const AgentWorkerRecord& record, const nlohmann::json& agent);

// The stored record's `name` as it is, null when it has none.
nlohmann::json stored_name(const nlohmann::json& record);

// The approval a running turn waits for when the viewed agent asked for
// that turn, directly or through one agent in between; none otherwise.
std::optional<ApprovalView> build_approval_view(std::string_view viewed_agent_id, AgentWorkerRegistry::Locked& workers,
                                                const std::filesystem::path& data_folder, std::string_view agent_id,
                                                const AgentWorkerRecord& record);

// The agent opened: its record with its status, its transcript and what
// waits for the user.
AgentResult<AgentDetail> read_agent_detail_record(PersonalAgentService& service,
                                                  const std::filesystem::path& data_folder, std::string_view agent_id);

// {agent, messages, approval, relatedApprovals, presentation}.
AgentResult<nlohmann::json> read_agent_detail(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                              std::string_view agent_id);

// The value of `settings.json` in one folder of the groups folder.
AgentResult<nlohmann::json> read_group_settings_entry(const std::filesystem::path& group_folder);

// The key of an agent in the presentation registry: its normalised id, so
// that every form of one id finds the same entry.
std::string presentation_key(std::string_view agent_id);

}  // namespace brindlemoor::personal_agents
