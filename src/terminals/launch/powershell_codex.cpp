#include "terminals/launch/powershell_codex.hpp"

#include "support/random/uuid.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::terminals {

std::string quote_powershell_text(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

bool is_codex_exe(const std::filesystem::path& program) {
  return support::ascii_lower(program.filename().string()) == "codex.exe";
}

std::string build_powershell_codex_function(const std::filesystem::path& codex_program,
                                            const std::vector<std::string>& codex_args, AgentTerminalContext& context) {
  std::string arguments;
  for (const auto& argument : codex_args) {
    if (!arguments.empty()) arguments += ',';
    arguments += quote_powershell_text(argument);
  }
  const std::string program = quote_powershell_text(codex_program.string());
  // Where PowerShell passes native arguments the legacy way, embedded quotes
  // are lost: there each argument is quoted here and the process started directly.
  std::string text = R"ps(function global:codex {
            [Console]::Write(([string][char]27) + ']133;brindlemoor-codex-start' + [char]7);
            try {
            $brindlemoorCodexArgs = @()ps" +
                     arguments + R"ps() + @($args);
            $brindlemoorArgumentMode = Get-Variable PSNativeCommandArgumentPassing -ErrorAction SilentlyContinue;
            if ($null -eq $brindlemoorArgumentMode -or $brindlemoorArgumentMode.Value -eq 'Legacy') {
                $brindlemoorCodexArgs = @($brindlemoorCodexArgs | ForEach-Object {
                    $brindlemoorArgument = [regex]::Replace([string]$_, '(\\*)"', '$1$1\"');
                    '"' + [regex]::Replace($brindlemoorArgument, '(\\+)$', '$1$1') + '"'
                });
                $brindlemoorStart = New-Object System.Diagnostics.ProcessStartInfo;
                $brindlemoorStart.FileName = )ps" +
                     program + R"ps(;
                $brindlemoorStart.UseShellExecute = $false;
                $brindlemoorStart.Arguments = $brindlemoorCodexArgs -join ' ';
                $brindlemoorProcess = [System.Diagnostics.Process]::Start($brindlemoorStart);
                try {
                    $brindlemoorProcess.WaitForExit();
                    $global:LASTEXITCODE = $brindlemoorProcess.ExitCode
                } finally { $brindlemoorProcess.Dispose() }
            } else {
                & )ps" +
                     program + R"ps( @brindlemoorCodexArgs
            }
            } finally {
                [Console]::Write(([string][char]27) + ']133;brindlemoor-codex-exit' + [char]7)
            }
        })ps";
  const auto& session = context.agent_session_id;
  if (context.resume_session && context.has_user_input && session && support::parse_uuid(*session)) {
    text += "; codex resume '" + *session + "'";
    context.initial_output.clear();
  }
  return text;
}

}  // namespace brindlemoor::terminals
