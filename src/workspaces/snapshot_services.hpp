#pragma once
// What the desktop snapshot asks of services that live outside the database:
// the terminal registry and the agent catalogue. Each function here is where
// its service answers; until that service exists, each gives what the
// snapshot shows when there is nothing there.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::workspaces {

enum class TerminalSessionStatus : std::uint8_t { starting, waiting_input, running, exited, unavailable };

// What the snapshot reads of one terminal session.
struct TerminalSessionFacts {
  std::string id;
  std::string kind;  // the terminal kind's word
  std::string name;
  std::optional<std::uint32_t> pid;
  TerminalSessionStatus status = TerminalSessionStatus::starting;
  std::string workspace_id;  // "global-terminal" for the terminal of no workspace
};

// The terminal key of the terminal that belongs to no workspace.
inline constexpr std::string_view global_terminal_key = "global-terminal";

struct LiveTerminals {
  std::vector<TerminalSessionFacts> sessions;  // in registry order
  std::vector<nlohmann::json> written;         // the same sessions as the terminal service writes them
  std::vector<std::string> running_workspace_ids;
};

// The terminal registry's sessions and running workspace keys; a session that
// cannot be written is INTERNAL. No registry yet: no sessions.
std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const app::ApplicationState& state);

// One object per agent program found on the machine, in catalogue order.
// No detection yet: none found.
std::vector<nlohmann::json> serialize_snapshot_agents();

// The built-in terminal profiles (shells and agent programs). No catalogue yet: none.
std::vector<nlohmann::json> list_builtin_terminal_profiles();

}  // namespace brindlemoor::workspaces
