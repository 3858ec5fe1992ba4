#pragma once
// The terminal commands of the front end: output polling, input, resize,
// stop, pause, restart, the workspace start and the global terminal, and
// their request records.

#include "ipc/command_table.hpp"
#include "support/json_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlemoor::terminals {

struct TerminalOutputRequest {
  std::string terminal_id;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> wait_ms;
};
const support::RecordReader<TerminalOutputRequest>& record_reader(support::Tag<TerminalOutputRequest>);

struct TerminalIdRequest {
  std::string terminal_id;
};
const support::RecordReader<TerminalIdRequest>& record_reader(support::Tag<TerminalIdRequest>);

struct WorkspaceRequest {
  std::string workspace_id;
};
const support::RecordReader<WorkspaceRequest>& record_reader(support::Tag<WorkspaceRequest>);

struct GlobalTerminalRequest {
  std::string cwd;
  std::string profile_id;
};
const support::RecordReader<GlobalTerminalRequest>& record_reader(support::Tag<GlobalTerminalRequest>);

// Longest single wait of an output poll.
inline constexpr std::uint64_t max_output_wait_ms = 15'000;

void register_terminals_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::terminals
