#pragma once
// Every running turn of a personal agent gets a private tool server: HTTP/1.1
// on 127.0.0.1, reachable only with the turn's token, through which the
// runtime's MCP bridge forwards the agent's tool calls. Requests are handled
// one at a time; the server ends when the turn's stop or cancel flag is set.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t agent_tool_body_limit = 64'000;
inline constexpr std::string_view tool_server_start_failure = "Agent collaboration tools could not start.";

// The HTTP server of one turn, bound to 127.0.0.1 at a port the system chose
// and not yet serving.
class AgentToolHttpServer;

// The bound server; its failure is the sentence above.
AgentResult<std::shared_ptr<AgentToolHttpServer>> bind_agent_tool_server();

std::uint16_t agent_tool_server_port(const AgentToolHttpServer& server);

// What the tool server thread owns for one turn.
struct AgentToolServerState {
  // A new version-4 UUID per turn: the only credential, never stored.
  std::string token;
  std::optional<std::string> group_id;
  std::shared_ptr<AgentToolHttpServer> server;
  // A copy of the agent's record as the turn read it at its start.
  nlohmann::json agent;
  // Set when the turn's session ends.
  CancelSignal stop = std::make_shared<support::WaitableFlag>();
  // The turn's own cancel flag.
  CancelSignal cancel = std::make_shared<support::WaitableFlag>();
  std::shared_ptr<PersonalAgentService> service;
  std::filesystem::path data_folder;
  std::uint32_t collaboration_depth = 0;
  std::uint32_t collaboration_count = 0;
  // The application the turn runs in, which the agents it asks share.
  core::ApplicationState state;
};

// The body of the tool server thread: serves POST /tool with
// "Authorization: Bearer <token>" until either flag is set, woken by the
// flag's store, then closes the listener.
void run_personal_agent_tool_server(AgentToolServerState state);

}  // namespace brindlemoor::personal_agents
