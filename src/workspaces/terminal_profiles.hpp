#pragma once
// The terminals of a terminal tab and the sizes of its grid, as a
// workspace's tabs store them and the front end sends them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.hpp"

namespace brindlemoor::workspaces {

using support::RecordReader;
using support::Tag;

// What runs in a terminal: the shells and user commands first, then the agent programs.
enum class TerminalProfileKind : std::uint8_t {
  powershell,
  cmd,
  git_bash,
  wsl,
  custom,
  codex,
  claude,
  opencode,
  gemini,
  copilot,
  aider,
  goose,
  cline,
  amp,
  cursor,
  droid,
  deepseek,
  grok,
  antigravity,
  omp,
  command_code,
  pi,
  kilo,
};
std::span<const std::string_view> enum_names(Tag<TerminalProfileKind>);

// The agent programs that are no longer offered: stored terminals of these
// kinds are dropped, and a tab update may not hold them.
constexpr bool is_retired_agent_kind(TerminalProfileKind kind) {
  return kind == TerminalProfileKind::gemini || kind == TerminalProfileKind::aider ||
         kind == TerminalProfileKind::deepseek;
}

enum class AgentPermissionMode : std::uint8_t { standard, yolo };
std::span<const std::string_view> enum_names(Tag<AgentPermissionMode>);

enum class TerminalNameSource : std::uint8_t { automatic, manual };
std::span<const std::string_view> enum_names(Tag<TerminalNameSource>);

// Members in declared order, which is also the order of the array form.
struct TerminalProfile {
  std::optional<TerminalNameSource> name_source;
  std::optional<std::string> effort;
  std::string id;
  TerminalProfileKind kind = TerminalProfileKind::powershell;
  std::optional<std::string> model;
  std::string name;
  std::optional<AgentPermissionMode> permission_mode;
  std::optional<std::string> profile_id;

  bool operator==(const TerminalProfile&) const = default;
};
const RecordReader<TerminalProfile>& record_reader(Tag<TerminalProfile>);

// Where one terminal sits in the grid; the numbers are the front end's, kept as given.
struct TerminalPaneBounds {
  std::string terminal_id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const TerminalPaneBounds&) const = default;
};
const RecordReader<TerminalPaneBounds>& record_reader(Tag<TerminalPaneBounds>);

struct TerminalGridSizes {
  std::vector<double> columns;
  std::vector<double> rows;
  std::optional<std::vector<TerminalPaneBounds>> panes;

  bool operator==(const TerminalGridSizes&) const = default;
};
const RecordReader<TerminalGridSizes>& record_reader(Tag<TerminalGridSizes>);

// A terminal tab's `terminals`: an array of profiles.
std::expected<std::vector<TerminalProfile>, std::string> decode_terminal_profiles(const nlohmann::json& value);

// A terminal tab's `sizes` when it is neither absent nor null.
std::expected<TerminalGridSizes, std::string> decode_terminal_grid_sizes(const nlohmann::json& value);

// Keys in declared order in a nlohmann::ordered_json, sorted in a
// nlohmann::json; optional members that are none are left out, and a number
// that is not finite is written as null.
template <class Json>
Json write_terminal_profile(const TerminalProfile& profile);
template <class Json>
Json write_terminal_grid_sizes(const TerminalGridSizes& sizes);

}  // namespace brindlemoor::workspaces
