#pragma once
// The terminals of a terminal tab and the sizes of its grid, as a
// workspace's tabs store them and the front end sends them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

using support::RecordReader;
using support::Tag;

// The shells and the user's own command: the profile kinds before the agents.
inline constexpr std::uint8_t shell_profile_kind_count = 5;

constexpr std::uint8_t agent_profile_value(agents::AgentKind kind) {
  return static_cast<std::uint8_t>(shell_profile_kind_count + static_cast<std::uint8_t>(kind));
}

// What runs in a terminal: a shell or the user's own command, else an agent
// kind, each at its own ordinal after the shells. Every agent kind has its
// value whether or not it is named here; the names serve the callers that
// name one agent.
enum class TerminalProfileKind : std::uint8_t {
  powershell,
  cmd,
  git_bash,
  wsl,
  custom,
  codex = agent_profile_value(agents::AgentKind::Codex),
  claude = agent_profile_value(agents::AgentKind::Claude),
  opencode = agent_profile_value(agents::AgentKind::Opencode),
  gemini = agent_profile_value(agents::AgentKind::Gemini),
  copilot = agent_profile_value(agents::AgentKind::Copilot),
  aider = agent_profile_value(agents::AgentKind::Aider),
  goose = agent_profile_value(agents::AgentKind::Goose),
  cline = agent_profile_value(agents::AgentKind::Cline),
  amp = agent_profile_value(agents::AgentKind::Amp),
  cursor = agent_profile_value(agents::AgentKind::Cursor),
  droid = agent_profile_value(agents::AgentKind::Droid),
  deepseek = agent_profile_value(agents::AgentKind::DeepseekHarness),
  grok = agent_profile_value(agents::AgentKind::GrokBuild),
  antigravity = agent_profile_value(agents::AgentKind::Antigravity),
  omp = agent_profile_value(agents::AgentKind::Omp),
  command_code = agent_profile_value(agents::AgentKind::CommandCode),
  pi = agent_profile_value(agents::AgentKind::Pi),
  kilo = agent_profile_value(agents::AgentKind::Kilo),
};
// The shells' words, then the agent kinds' identifiers.
std::span<const std::string_view> enum_names(Tag<TerminalProfileKind>);

constexpr TerminalProfileKind terminal_profile_kind(agents::AgentKind kind) {
  return static_cast<TerminalProfileKind>(agent_profile_value(kind));
}

// The agent kind the profile kind runs; none for a shell or custom command.
constexpr std::optional<agents::AgentKind> profile_agent_kind(TerminalProfileKind kind) {
  const std::size_t value = static_cast<std::uint8_t>(kind);
  if (value < shell_profile_kind_count) return std::nullopt;
  const std::size_t ordinal = value - shell_profile_kind_count;
  if (ordinal >= agents::agent_kind_identifiers.size()) return std::nullopt;
  return static_cast<agents::AgentKind>(ordinal);
}

// The agent programs that are no longer offered: stored terminals of these
// kinds are dropped, and a tab update may not hold them.
bool is_retired_agent_kind(TerminalProfileKind kind);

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
