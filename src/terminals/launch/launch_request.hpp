#pragma once
// Everything one terminal is started from, and the limits every start checks
// before it stops or spawns anything.

#include "ipc/command_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

struct TerminalLaunchRequest {
  std::string terminal_id;
  // The workspace key: a workspace id, "global-terminal", or a run or
  // preview key such as "agent-run:" followed by an id.
  std::string workspace_id;
  std::string tab_id;
  std::string name;
  // A profile kind's canonical id for shell and agent terminals ("claude", "powershell", ...).
  std::string kind;
  std::string profile_id;
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path working_folder;
  // The restored transcript shown first; not validated.
  std::string initial_output;
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  std::optional<std::string> agent_session_id;
  // Whatever the launch builder wants kept alive (its written configuration
  // files, put back when released) for as long as this request exists.
  std::shared_ptr<const void> config_guard;
  // Set over the base environment, in name order.
  std::map<std::string, std::string> environment;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool has_user_input = false;
  // 0, 1 or 2: whether the terminal's name may follow the agent.
  std::uint8_t title_mode = 0;
  // A follower (an agent run's pump) takes every byte of the output through
  // the session's feed, and the reader waits for it when it falls behind.
  bool output_followed = false;
};

// 1 to 256 bytes, each an ASCII letter, digit, "-", "_", "." or ":".
bool is_valid_agent_session_id(std::string_view text);

// The program's file name is cmd.exe (any ASCII case) and the arguments
// begin with exactly "/d", "/s", "/c".
bool is_cmd_form(const TerminalLaunchRequest& request);

// 2..500 columns and 1..200 rows.
bool is_valid_terminal_size(std::uint16_t cols, std::uint16_t rows);

// Success, or INVALID_TERMINAL_REQUEST without saying which rule broke.
std::expected<void, ipc::CommandError> validate_terminal_launch_request(const TerminalLaunchRequest& request);

}  // namespace brindlemoor::terminals
