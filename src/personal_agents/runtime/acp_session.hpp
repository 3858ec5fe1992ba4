#pragma once
// One turn as one agent-protocol session with a freshly launched runtime:
// the agent's private tool server and browser session, the handshake, the
// prompt, the streamed reply and the runtime's requests, within the turn's
// time limits and until the user's stop.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::chrono::seconds acp_setup_limit{60};
inline constexpr std::chrono::seconds acp_turn_limit{1'800};
inline constexpr std::chrono::seconds approval_wait_limit{600};
// Streamed text is shown at most once per interval: a runtime that streams
// word by word would otherwise send the views a row per word.
inline constexpr std::chrono::milliseconds reply_flush_interval{33};
inline constexpr std::size_t reply_byte_limit = 256'000;

inline constexpr std::string_view stopped_by_user = "Stopped by you.";
inline constexpr std::string_view runtime_timed_out =
    "The runtime timed out. Your conversation is saved; try again or check runtime setup.";
inline constexpr std::string_view runtime_exited =
    "The runtime exited before replying. Open its setup guide and check that it is signed in.";
inline constexpr std::string_view runtime_connection_closed = "The runtime connection closed.";
inline constexpr std::string_view no_text_reply = "Finished without a text reply. Check the activity and files above.";

struct AcpSessionInputs {
  std::shared_ptr<PersonalAgentService> service;
  const core::ApplicationState& state;
  const nlohmann::json& settings;
  std::string_view prompt;
  const std::optional<std::string>& group_id;
  std::uint32_t collaboration_depth = 0;
  CancelSignal cancel;
};

// The final reply text or the message the session ended with. The browser
// session, the tool server and the runtime are gone when it returns.
AgentResult<std::string> run_acp_client(const AcpSessionInputs& inputs, RuntimeProcess runtime);

// The worker record's turn id; none without a record.
std::optional<std::string> read_worker_turn_id(PersonalAgentService& service, std::string_view agent_id);

// Whether an element of the list is an object whose `type` is "http".
bool has_http_mcp_server(const nlohmann::json& mcp_servers);

}  // namespace brindlemoor::personal_agents
