#pragma once
// Following an agent run's tool calls from record to record of its output,
// so that each finished call is reported once with a short title, its
// command and its file: Claude's calls are announced in one record and
// finished in a later one, OpenCode's and Codex's are reported as they end.
// The calls are the provider events that the run output splitter's one
// reading of a record gives, the same events its canonical events come from.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent_output/tool_events.hpp"

namespace brindlemoor::events {

inline constexpr std::size_t tracked_tool_call_limit = 4096;
inline constexpr std::size_t tool_call_id_byte_limit = 160;
inline constexpr std::size_t tool_name_byte_limit = 120;
inline constexpr std::size_t tool_text_byte_limit = 4096;

struct ToolActivity {
  std::string tool;  // normalised
  std::optional<std::string> command;
  std::optional<std::string> file_path;
  std::string_view title;  // one of the fixed titles
  bool failed = false;

  friend bool operator==(const ToolActivity&, const ToolActivity&) = default;
};

// The tool activity of one run, owned by the run's output pump.
struct ActivityTracker {
  // Announced and not yet finished, by tool call id.
  std::map<std::string, ToolActivity, std::less<>> pending_tools;
  std::set<std::string, std::less<>> completed_tool_ids;
};

// The activities that the tool events of one record finish, in the order of
// its blocks; the events of a record that is no tool record give none.
std::vector<ToolActivity> summarize_tool_activity(ActivityTracker& tracker, const agent_output::ToolEvents& read);

// "Ran command", "Edited file", "Used browser", ... by the normalised name;
// "Used tool" for any other.
std::string_view tool_activity_title(std::string_view normalized_tool);

// Lower-cased with hyphens as underscores; "tool" unless that gives at most
// 120 bytes of ASCII digits, letters, underscores and full stops.
std::string normalize_tool_name(std::string_view name);

// Whether the id is newly marked as reported: false for an empty id, one
// longer than 160 bytes, one already marked, or once 4,096 are marked.
bool mark_tool_call_completed(ActivityTracker& tracker, std::string_view id);

// A string of 1 to 4,096 bytes, or the string elements of an array joined
// with spaces when that is 1 to 4,096 bytes; none otherwise.
std::optional<std::string> command_text(const nlohmann::json* value);

// The elements that are strings, in order; none for anything but an array.
std::vector<std::string> json_array_strings(const nlohmann::json& array);

}  // namespace brindlemoor::events
