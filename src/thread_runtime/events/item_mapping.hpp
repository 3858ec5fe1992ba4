#pragma once
// What an agent reports, as provider events, becomes stored thread events and
// thread status changes. The mapping keeps the current turn, the approval
// requests awaiting an answer, the last stored state of each item, streamed
// text not yet recorded and the tail of each command's output.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"
#include "storage/engine/database.hpp"
#include "threads/store/thread_events.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr std::size_t pending_approval_limit = 128;
inline constexpr std::size_t item_state_limit = 4'096;
inline constexpr std::size_t command_output_tail_bytes = 8'192;

struct TextAccumulator {
  events::CanonicalEventKind kind;  // assistant-delta, reasoning or plan
  std::optional<std::string> item_id;
  std::string text;
};

struct ThreadMappingState {
  std::optional<std::string> current_turn;
  // Approval id to the request id exactly as the agent sent it.
  std::map<std::string, nlohmann::json> pending_approvals;
  std::unordered_map<std::string, std::uint64_t> item_states;
  std::vector<TextAccumulator> texts;
  std::map<std::string, std::string> output_tails;
  std::set<std::string> unreported_output;
};

// Who the events are for.
struct MappedThread {
  storage::DatabaseHandle& database;
  std::string_view thread_id;
  // The runtime's stop, which ends a wait for a database that refuses writes.
  std::stop_token stop;
};

struct MappingOutcome {
  std::vector<threads::WorkspaceThreadEvent> events;  // in the order recorded
  // The thread must fail with this sentence.
  std::optional<std::string> failure;
};

MappingOutcome map_provider_event(ThreadMappingState& state, const MappedThread& thread,
                                  const agent_output::ProviderEvent& event);

// For the agents started once per turn: their own turn start is dropped
// (the runtime records its own) and their turn ends carry the runtime's
// turn id; every other event passes unchanged.
std::optional<agent_output::ProviderEvent> adopt_turn_event(agent_output::ProviderEvent event,
                                                            const std::string& turn_id);

// True for the text events (assistant message and delta, reasoning, plan);
// a non-empty text joins the entry of the same kind and item.
bool accumulate_text_event(ThreadMappingState& state, const agent_output::ProviderEvent& event);

// Keeps the last 8,192 bytes of an item's output, cut at a character boundary.
void append_command_output(ThreadMappingState& state, const agent_output::provider::ToolProgress& output);

// The type names a command, file change, tool or MCP call.
bool is_tracked_activity_type(const std::optional<std::string>& item_type);

// A string as it is, a non-negative integer as its digits.
std::optional<std::string> approval_request_id(const nlohmann::json& request_id);

}  // namespace brindlemoor::thread_runtime
