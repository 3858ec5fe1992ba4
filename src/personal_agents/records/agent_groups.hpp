#pragma once
// Agent groups: two to eight agents sharing one conversation. A message to a
// group is answered by its members one after another, each in a turn of its
// own that sees the group's transcript; one worker thread per group message,
// among the service's threads, starts the members' turns in the stored order.
//
// A group is working while the group worker registry holds it, from the
// start of a message until its worker ends.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/records/agent_records.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t listed_group_folder_limit = 1'000;
inline constexpr std::size_t group_name_byte_limit = 80;
inline constexpr std::size_t group_member_minimum = 2;
inline constexpr std::size_t group_member_maximum = 8;

// Creates a group or replaces the definition of the one `request.id` names:
// {name, memberIds} checked, the folder made and the record written whole.
AgentResult<nlohmann::json> save_agent_group(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                             const nlohmann::json& request);

// The readable group records among the first 1000 entries of the groups
// folder, in the folder's own order; none before the first group exists.
AgentResult<std::vector<nlohmann::json>> list_agent_groups(const std::filesystem::path& data_folder);

// The group opened: its record, its transcript, its members' pending
// approvals and presentation, and whether it is working.
AgentResult<GroupDetail> read_group_detail_record(PersonalAgentService& service, const core::ApplicationState& state,
                                                  std::string_view group_id);

// {group, messages, approvals, presentation, working}.
AgentResult<nlohmann::json> read_group_detail(PersonalAgentService& service, const core::ApplicationState& state,
                                              std::string_view group_id);

// Checks the group and its members, marks the group working, records the
// user's message and starts the group worker; answers once it has started.
AgentResult<void> start_group_turn(PersonalAgentService& service, const core::ApplicationState& state,
                                   std::string_view group_id, std::string_view message);

// Appends the user's row to the group's transcript and moves the group's
// `preview` and `updatedAt`. The front end is not told: it sent the row.
AgentResult<void> record_group_message(PersonalAgentService& service, const core::ApplicationState& state,
                                       std::string_view group_id, std::string_view message);

// What the group worker thread owns for one group message.
struct AgentGroupWorker {
  std::shared_ptr<PersonalAgentService> service;
  core::ApplicationState state;
  std::vector<std::string> member_ids;
  std::string message;
  std::string group_id;
  CancelSignal cancel;
};

// Runs the members' turns in order, each after the one before has ended,
// until the last, a stop or shutdown; then the group is no longer working.
void run_agent_group_worker(AgentGroupWorker worker);

// Asks the group's message and its running member turns to stop; no
// running message is no failure.
AgentResult<void> stop_group_turn(PersonalAgentService& service, std::string_view group_id);

}  // namespace brindlemoor::personal_agents
