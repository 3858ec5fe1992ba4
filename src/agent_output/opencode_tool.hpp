#pragma once
// OpenCode tool parts to tool and file-change provider events.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"
#include "agent_output/tool_payloads.hpp"

namespace brindlemoor::agent_output {

// `FileChange` for the file-editing tools (edit, write, patch, multiedit,
// applypatch, apply_patch), else `ToolResult` when finished or `ToolStarted`;
// a finished call whose state is "error" is a failed `ToolResult` of any
// tool, its state's "error" as the payload's "error".
ProviderEvent normalize_opencode_tool_part(const nlohmann::json& part, std::optional<std::string> item_id,
                                           bool completed);

// type "commandExecution", command, tool, status, input and aggregatedOutput.
nlohmann::json build_opencode_command_payload(const nlohmann::json& part, std::string_view status);

// type "fileChange", status, the part's own path members, and the changes
// read from the tool input, the metadata's files or an apply-patch text.
nlohmann::json build_opencode_file_change_payload(const nlohmann::json& part, std::string_view status);

// One change from an element of a "files" list: path, kind, patch, diff,
// additions and deletions; none without a path.
std::optional<FileChangeEntry> build_opencode_change_entry(const nlohmann::json& element);

// The first string of "tool", "name", "command"; "tool" when there is none.
std::string read_tool_name(const nlohmann::json& part);

// The part's "input", else "args", else its state's "input".
const nlohmann::json* read_tool_input(const nlohmann::json& part);

}  // namespace brindlemoor::agent_output
