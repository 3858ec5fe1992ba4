#pragma once
// What the desktop snapshot reads of the live terminals. The terminal side
// provides it: the terminals library builds on this one, so the snapshot can
// only reach the registry through this interface.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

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

  bool operator==(const TerminalSessionFacts&) const = default;
};
std::span<const std::string_view> enum_names(support::Tag<TerminalSessionStatus>);
// As the snapshot's resources list each terminal.
const support::RecordReader<TerminalSessionFacts>& record_reader(support::Tag<TerminalSessionFacts>);

// The terminal key of the terminal that belongs to no workspace.
inline constexpr std::string_view global_terminal_key = "global-terminal";

struct LiveTerminals {
  std::vector<TerminalSessionFacts> sessions;  // in registry order
  std::vector<nlohmann::json> written;         // the same sessions as the terminal service writes them
  std::vector<std::string> running_workspace_ids;
};

class LiveTerminalSource {
 public:
  virtual ~LiveTerminalSource() = default;
  // The sessions and running workspace keys at this moment; a session that
  // cannot be written is INTERNAL.
  virtual std::expected<LiveTerminals, ipc::CommandError> read_live_terminals() const = 0;
};

}  // namespace brindlemoor::workspaces
