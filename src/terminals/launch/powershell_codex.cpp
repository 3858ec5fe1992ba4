#include "terminals/launch/powershell_codex.hpp"

#include "support/random/uuid.hpp"
#include "terminals/output/unicode_text.hpp"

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
  return ascii_lowercase(program.filename().string()) == "codex.exe";
}

std::string build_powershell_codex_function(const std::filesystem::path& codex_program,
                                            const std::vector<std::string>& codex_args, AgentTerminalContext& context) {
  std::string arguments;
  for (const auto& argument : codex_args) {
    if (!arguments.empty()) arguments += ',';
    arguments += quote_powershell_text(argument);
  }
  const std::string program = quote_powershell_text(codex_program.string());
  std::string text;
  text += "function global:codex {\n";
  text += "            [Console]::Write(([string][char]27) + ']133;brindlemoor-codex-start' + [char]7);\n";
  text += "            try {\n";
  text += "            $brindlemoorCodexArgs = @(" + arguments + ") + @($args);\n";
  text +=
      "            $brindlemoorArgumentMode = Get-Variable PSNativeCommandArgumentPassing -ErrorAction "
      "SilentlyContinue;\n";
  text += "            if ($null -eq $brindlemoorArgumentMode -or $brindlemoorArgumentMode.Value -eq 'Legacy') {\n";
  text += "                $brindlemoorCodexArgs = @($brindlemoorCodexArgs | ForEach-Object {\n";
  text += "                    $brindlemoorArgument = [regex]::Replace([string]$_, '(\\\\*)\"', '$1$1\\\"');\n";
  text += "                    '\"' + [regex]::Replace($brindlemoorArgument, '(\\\\+)$', '$1$1') + '\"'\n";
  text += "                });\n";
  text += "                $brindlemoorStart = New-Object System.Diagnostics.ProcessStartInfo;\n";
  text += "                $brindlemoorStart.FileName = " + program + ";\n";
  text += "                $brindlemoorStart.UseShellExecute = $false;\n";
  text += "                $brindlemoorStart.Arguments = $brindlemoorCodexArgs -join ' ';\n";
  text += "                $brindlemoorProcess = [System.Diagnostics.Process]::Start($brindlemoorStart);\n";
  text += "                try {\n";
  text += "                    $brindlemoorProcess.WaitForExit();\n";
  text += "                    $global:LASTEXITCODE = $brindlemoorProcess.ExitCode\n";
  text += "                } finally { $brindlemoorProcess.Dispose() }\n";
  text += "            } else {\n";
  text += "                & " + program + " @brindlemoorCodexArgs\n";
  text += "            }\n";
  text += "            } finally {\n";
  text += "                [Console]::Write(([string][char]27) + ']133;brindlemoor-codex-exit' + [char]7)\n";
  text += "            }\n";
  text += "        }";
  const auto& session = context.agent_session_id;
  if (context.resume_session && context.has_user_input && session && support::parse_uuid(*session)) {
    text += "; codex resume '" + *session + "'";
    context.initial_output.clear();
  }
  return text;
}

}  // namespace brindlemoor::terminals
