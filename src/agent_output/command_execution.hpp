#pragma once
// The bounded payload of a shell command that Codex started or finished.

#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

// {"item": {...}}: type "commandExecution", status, command (16,384 bytes),
// cwd (4,096), up to 32 command actions, exit code, duration and output
// (131,072 bytes with its full byte count); each clipped text flagged with
// "<key>Truncated": true. The command item is the value's "item" object, or
// the value itself.
nlohmann::json normalize_command_execution(const nlohmann::json& value, std::string_view default_status);

}  // namespace brindlemoor::agent_output
