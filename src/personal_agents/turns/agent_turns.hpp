#pragma once
// Starting a turn of an agent: the checks, the limit of eight running turns,
// the worker record and the opening row, and the worker thread that runs
// the turn on the agent's runtime and brings it to one consistent end.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t turn_message_byte_limit = 32'000;
inline constexpr std::string_view service_shutting_down = "The agent service is shutting down.";
inline constexpr std::string_view worker_limit_reached = "Eight agents are already working. Wait for one to finish.";

// The final reply text, or the error the turn ended with.
using AgentTurnOutcome = AgentResult<std::string>;

// The one-shot channel a turn reports its outcome on. The receiver sees the
// outcome, or none once the sending end is gone without sending.
class TurnCompletion {
 public:
  void send(AgentTurnOutcome outcome);
  void close();
  std::optional<AgentTurnOutcome> wait();
  // Whether the outcome arrived or the channel closed before `stop` was
  // requested (or `deadline` passed); once true, `wait` answers at once.
  bool wait(std::stop_token stop);
  bool wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

 private:
  std::mutex mutex_;
  // Of any lock, for the waits that a stop token also ends.
  std::condition_variable_any changed_;
  std::optional<AgentTurnOutcome> outcome_;
  bool closed_ = false;
};

// What the worker thread owns for one turn.
struct AgentTurnWorker {
  std::shared_ptr<PersonalAgentService> service;
  core::ApplicationState state;
  std::string agent_id;
  std::string message;
  std::optional<std::string> group_id;
  std::uint32_t exchange_depth = 0;
  nlohmann::json settings;
  CancelSignal cancel;
  std::shared_ptr<TurnCompletion> completion;
};

// Starts a turn of the agent and answers the channel its outcome arrives on.
// `sender` is the record of the agent that asked for the turn, if any.
AgentResult<std::shared_ptr<TurnCompletion>> start_agent_turn(PersonalAgentService& service,
                                                              const core::ApplicationState& state,
                                                              std::string_view agent_id, std::string_view message,
                                                              const std::optional<std::string>& group_id,
                                                              std::uint32_t exchange_depth,
                                                              const nlohmann::json* sender = nullptr);

// Starts the worker thread among the service's threads, which a stop of the
// service cancels and joins; false once the service stopped or when no
// thread could start.
bool start_personal_agent_worker(AgentTurnWorker worker);

// Runs the turn to its end: runtime, session, final rows, record removed,
// outcome sent.
void run_personal_agent_worker(AgentTurnWorker worker);

}  // namespace brindlemoor::personal_agents
