#include "runs/agent_diagnosis.hpp"

#include "agents/agent_detection.hpp"
#include "agents/discovery_cache.hpp"
#include "platform/process/captured_process.hpp"
#include "runs/agent_command_checks.hpp"
#include "support/time_text.hpp"
#include "terminals/profile_launch.hpp"

#include <system_error>

namespace brindlemoor::runs {

std::optional<std::string> run_agent_cli_probe(const std::filesystem::path& program,
                                               std::span<const std::string_view> args,
                                               const std::filesystem::path& folder) {
  auto command = terminals::build_probe_launch_command(program, {args.begin(), args.end()});
  if (!command) return std::nullopt;
  // Only the program and its arguments are taken from the command: the
  // probe runs in the application's own environment.
  platform::ProcessInvocation invocation;
  invocation.program = command->program.string();
  invocation.arguments = std::move(command->args);
  invocation.working_folder = folder;
  invocation.environment = {{"NO_COLOR", "1"}};
  invocation.time_limit = agent_cli_probe_time_limit;
  invocation.max_output_bytes = max_agent_cli_probe_bytes;
  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run && run.error().kind != platform::ProcessRunError::Kind::failed) return std::nullopt;
  const auto& output = run ? *run : run.error().output;
  return output.standard_output + "\n" + output.standard_error;
}

std::expected<std::vector<agents::AgentDiagnosis>, ipc::CommandError> run_agent_diagnosis() {
  agents::clear_discovery_cache();
  const std::string checked_at = support::now_rfc3339();
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  if (error) return std::unexpected(errors::agent_operation_failed());

  const agents::CliProbe probe = [&](const std::filesystem::path& program, std::span<const std::string_view> args) {
    return run_agent_cli_probe(program, args, folder);
  };
  std::vector<agents::AgentDiagnosis> diagnoses;
  for (const auto& agent : agents::detect_agent_clis()) {
    diagnoses.push_back(agents::diagnose_detected_agent(agent, checked_at, probe));
  }
  return diagnoses;
}

}  // namespace brindlemoor::runs
