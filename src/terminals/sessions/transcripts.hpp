#pragma once
// A workspace terminal's saved output and the agent conversation that ran in
// it, kept in `terminal_transcripts` so that the next start shows the output
// again and resumes the conversation. Terminals outside a workspace (the
// global terminal, run previews) never get a row.

#include "core/application_state.hpp"
#include "storage/engine/database.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// Stored when an agent ran but its real conversation id was not found:
// resume the folder's latest conversation, or start a fresh one (another
// terminal of the same kind would take the latest).
inline constexpr std::string_view latest_session_marker = "brindlemoor:latest";
inline constexpr std::string_view fresh_session_marker = "brindlemoor:fresh";

// A real conversation id, not one of the markers above.
inline bool names_a_conversation(const std::optional<std::string>& session) {
  return session && *session != latest_session_marker && *session != fresh_session_marker;
}

struct TerminalTranscript {
  std::string workspace_id;
  std::string terminal_id;
  std::string output;
  std::string updated_at;
  std::optional<std::string> agent;
  std::optional<std::string> agent_session_id;
  bool has_user_input = false;

  bool operator==(const TerminalTranscript&) const = default;
};

// Inserts or replaces the row; a known agent is kept when the new row has none.
storage::StorageResult<void> upsert_terminal_transcript(storage::DatabaseHandle& database,
                                                        const TerminalTranscript& transcript);

// Drops every saved terminal of a workspace, in the caller's transaction, so
// that it goes together with the hiding of the workspace.
storage::StorageResult<std::int64_t> drop_workspace_transcripts(storage::Connection& connection,
                                                                std::string_view workspace_id);

// None for a missing row and for every error.
std::optional<TerminalTranscript> load_terminal_transcript(storage::DatabaseHandle& database,
                                                           std::string_view workspace_id, std::string_view terminal_id);

// Decides the agent and conversation of a terminal and stores its row;
// `final` saves (stop, restart, exit) also look the conversation up in the
// agents' own stores. Nothing is reported.
void record_terminal_transcript(const core::ApplicationState& state, const TerminalSnapshot& snapshot, bool final);

// The final save of one terminal: after its discovery is done, from a fresh
// snapshot when it is still registered, else from the one given.
void save_terminal_transcript(const core::ApplicationState& state, const TerminalSnapshot& snapshot);

// The processes of the terminal's job, its program included, sorted; the
// error is a text for diagnosis (no such terminal, more than 512 processes).
std::expected<std::vector<std::uint32_t>, std::string> list_terminal_job_process_ids(TerminalRegistry& registry,
                                                                                     const std::string& terminal_id);

// INVALID_TERMINAL_REQUEST for an id that breaks the session token rule,
// TERMINAL_NOT_FOUND for an unknown terminal.
std::expected<void, ipc::CommandError> set_terminal_agent_session_id(TerminalRegistry& registry,
                                                                     const std::string& terminal_id,
                                                                     const std::string& agent_session_id);

}  // namespace brindlemoor::terminals
