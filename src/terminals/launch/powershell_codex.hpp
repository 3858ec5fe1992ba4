#pragma once
// The `codex` function that PowerShell terminals define when Codex is
// installed as a program of its own: it marks where Codex starts and ends in
// the output and passes arguments the way every PowerShell version needs.

#include "terminals/launch/agent_terminal_context.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// In single quotes, each "'" doubled.
std::string quote_powershell_text(std::string_view text);

// The file name is "codex.exe" in any ASCII case.
bool is_codex_exe(const std::filesystem::path& program);

// The function's text; when the context resumes a conversation with a UUID
// id, followed by the command that resumes it (and the old output is dropped).
std::string build_powershell_codex_function(const std::filesystem::path& codex_program,
                                            const std::vector<std::string>& codex_args, AgentTerminalContext& context);

}  // namespace brindlemoor::terminals
