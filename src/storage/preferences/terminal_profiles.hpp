#pragma once
// The user's own terminal launch profiles and quick commands, two lists of the
// terminal settings kept in the user's order. Not the terminal profiles stored
// with each workspace.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class TerminalProfileIcon { Terminal, Powershell, Command, Git, Linux, Robot };
inline constexpr std::array<std::string_view, 6> terminal_profile_icon_words{"terminal", "powershell", "command",
                                                                             "git",      "linux",      "robot"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TerminalProfileIcon>) {
  return terminal_profile_icon_words;
}

struct CustomTerminalProfile {
  std::vector<std::string> args;
  std::string command;
  std::map<std::string, std::string> environment;  // variable name to value
  TerminalProfileIcon icon = TerminalProfileIcon::Terminal;
  std::string id;
  std::string name;
  bool operator==(const CustomTerminalProfile&) const = default;
};
const support::RecordReader<CustomTerminalProfile>& record_reader(support::Tag<CustomTerminalProfile>);

enum class QuickCommandMode { Insert, Run };
inline constexpr std::array<std::string_view, 2> quick_command_mode_words{"insert", "run"};
constexpr std::span<const std::string_view> enum_names(support::Tag<QuickCommandMode>) {
  return quick_command_mode_words;
}

struct TerminalQuickCommand {
  std::string command;
  std::string id;
  QuickCommandMode mode = QuickCommandMode::Insert;
  std::string name;
  std::optional<std::string> shortcut;
  std::optional<std::string> workspace_id;  // none: not tied to one workspace
  bool operator==(const TerminalQuickCommand&) const = default;
};
const support::RecordReader<TerminalQuickCommand>& record_reader(support::Tag<TerminalQuickCommand>);

}  // namespace brindlemoor::storage
