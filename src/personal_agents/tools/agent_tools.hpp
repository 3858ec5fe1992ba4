#pragma once
// The tools a personal agent calls during a turn through its tool server:
// the dispatcher, and the memory and presentation tools. Each tool answers
// one JSON value or one sentence, which reaches the runtime as a tool error;
// the turn goes on either way.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t memory_byte_limit = 128'000;
inline constexpr std::string_view unknown_agent_tool = "Unknown agent tool.";

// Who is calling: the turn's agent and conversation, as its tool server holds them.
struct AgentToolCall {
  PersonalAgentService& service;
  const std::filesystem::path& data_folder;
  // A copy of the agent's record as the turn read it at its start.
  const nlohmann::json& agent;
  std::optional<std::string> group_id;
  // 0 for a turn the user or a schedule started, one more per agent in between.
  std::uint32_t collaboration_depth = 0;
  CancelSignal cancel;
  // The `message_agent` calls of this turn that went on to start a turn.
  std::uint32_t& collaboration_count;
  // The application the turn runs in; none: no other agent can be asked.
  const core::ApplicationState* state = nullptr;
};

// The own agent id: the record's `id` text, else empty.
std::string own_agent_id(const AgentToolCall& call);

// Runs the tool that `request.name` names exactly with `request.arguments`.
AgentResult<nlohmann::json> dispatch_personal_agent_tool(AgentToolCall& call, const nlohmann::json& request);

// {content} of the agent's MEMORY.md.
AgentResult<nlohmann::json> read_memory(const AgentToolCall& call);
// Appends "\n- <note>\n" to MEMORY.md: {remembered: true}.
AgentResult<nlohmann::json> remember(const AgentToolCall& call, const nlohmann::json& arguments);

// The routine tools, confined to the schedules of the turn's conversation:
// its group in a group turn, else its own agent.
AgentResult<nlohmann::json> list_routines(const AgentToolCall& call);
// Saves a routine for the conversation, or answers an enabled one that is
// the same in name, prompt, schedule and zone without saving anything.
AgentResult<nlohmann::json> save_routine(const AgentToolCall& call, const nlohmann::json& arguments);
// Pauses or resumes one of the conversation's routines: {id, enabled}.
AgentResult<nlohmann::json> set_routine_enabled(const AgentToolCall& call, const nlohmann::json& arguments);

// The presentation tools replace what the agent shows beside its chat: {shown: true}.
AgentResult<nlohmann::json> show_document(const AgentToolCall& call, const nlohmann::json& arguments);
AgentResult<nlohmann::json> show_browser(const AgentToolCall& call, const nlohmann::json& arguments);
AgentResult<nlohmann::json> show_agent_browser(const AgentToolCall& call);

inline constexpr std::uint32_t collaboration_call_limit = 3;
inline constexpr std::uint32_t collaboration_depth_limit = 2;
inline constexpr std::chrono::seconds collaboration_wait_limit{600};
inline constexpr std::string_view collaboration_limit_reached =
    "The collaboration limit for this turn has been reached. Report progress to the user.";
inline constexpr std::string_view collaboration_stopped = "The collaboration was stopped or timed out.";

// The agents this turn may ask for help: [{id, name, title, status}],
// without the caller and, in a group, only the group's members.
AgentResult<nlohmann::json> list_collaborators(const AgentToolCall& call);
// Starts the other agent's turn with the message and waits for its reply:
// {agent, reply}. At most three per turn, two hops from the user.
AgentResult<nlohmann::json> message_agent(AgentToolCall& call, const nlohmann::json& arguments);

}  // namespace brindlemoor::personal_agents
