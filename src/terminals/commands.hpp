#pragma once
// The terminal commands of the front end: output polling, input, resize,
// stop, pause, restart, the workspace start and the global terminal, and
// their request records.

#include "ipc/command_table.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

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

using TerminalIdRequest = support::SingleIdRequest<"TerminalIdRequest", "terminalId", support::UnknownKeys::ignore>;

using WorkspaceRequest = support::SingleIdRequest<"WorkspaceRequest", "workspaceId", support::UnknownKeys::ignore>;

struct TerminalWriteRequest {
  std::string terminal_id;
  std::string data;
};
const support::RecordReader<TerminalWriteRequest>& record_reader(support::Tag<TerminalWriteRequest>);

struct TerminalResizeRequest {
  std::string terminal_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
const support::RecordReader<TerminalResizeRequest>& record_reader(support::Tag<TerminalResizeRequest>);

struct GlobalTerminalRequest {
  std::string cwd;
  std::string profile_id;
};
const support::RecordReader<GlobalTerminalRequest>& record_reader(support::Tag<GlobalTerminalRequest>);

// Longest single wait of an output poll.
inline constexpr std::uint64_t max_output_wait_ms = 15'000;

void register_terminals_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::terminals
