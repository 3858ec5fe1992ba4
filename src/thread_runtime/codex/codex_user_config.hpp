#pragma once
// What the user's own Codex configuration defines, as far as the thread
// runtime needs to know it before starting Codex. Codex refuses a command-line
// override of an MCP server that its configuration does not define (the
// override alone names no transport), so a server is disabled on the command
// line only when the configuration defines it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::thread_runtime {

// The configuration file Codex reads: "config.toml" in CODEX_HOME when that
// names a folder, else in "~/.codex"; none without either variable.
std::optional<std::filesystem::path> codex_user_config_file(const std::optional<std::string>& codex_home,
                                                            const std::optional<std::string>& home);

// Whether the TOML text defines the MCP server `name`: a table
// [mcp_servers.<name>] (or one below it), a dotted key that reaches it, or an
// inline table that holds it. Text that does not read as TOML defines nothing.
bool codex_config_defines_mcp_server(std::string_view toml, std::string_view name);

// The same for the file; a missing or unreadable file defines nothing.
bool codex_config_file_defines_mcp_server(const std::filesystem::path& file, std::string_view name);

}  // namespace brindlemoor::thread_runtime
