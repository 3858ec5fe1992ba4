#pragma once
// What a turn does with the runtime's own notifications and requests: the
// live label and reply text of the worker record, tool calls as activity
// rows, permission requests handed to the user, and a refusal of every
// host capability the client never offered. All of it runs on the turn's
// thread, as the client hands the runtime's messages on.

#include "core/application_state.hpp"
#include "jsonrpc/peer.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/turns/tool_activity.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::string_view host_capability_refusal =
    "This host capability is not available. Use the runtime's own file and terminal tools.";
inline constexpr std::string_view reply_too_large = "The response exceeded the display limit; check the agent's files.";

// The session's state that the runtime's messages change.
struct RuntimeTurnState {
  PersonalAgentService& service;
  std::filesystem::path data_folder;
  std::string agent_id;
  const std::optional<std::string>& group_id;
  const nlohmann::json& settings;
  std::string turn_id;
  std::string reply_text;
  ToolActivities tool_calls;
  CancelSignal cancel;
};

// A failure of either ends the session with its message.
AgentResult<void> handle_runtime_notification(RuntimeTurnState& turn, std::string_view method,
                                              const nlohmann::json& params);
AgentResult<void> handle_runtime_request(RuntimeTurnState& turn, std::string_view method, const nlohmann::json& params,
                                         jsonrpc::Responder responder);

}  // namespace brindlemoor::personal_agents
