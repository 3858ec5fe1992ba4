#include "platform/process/cli_process.hpp"

#include "platform/process/program_search.hpp"

#include <algorithm>
#include <string_view>

namespace brindlemoor::platform {
namespace {

bool arguments_acceptable(const std::vector<std::string>& arguments) {
  std::size_t total = 0;
  for (const auto& argument : arguments) {
    if (argument.size() > cli_max_argument_bytes || argument.find('\0') != std::string::npos) return false;
    total += argument.size();
  }
  return total <= cli_max_total_argument_bytes;
}

}  // namespace

std::optional<std::filesystem::path> resolve_program_on_path() { return find_program("gh", {}); }

std::expected<ProcessOutput, CliRunFailure> run_captured_cli_process(const std::vector<std::string>& arguments,
                                                                     const std::filesystem::path& working_folder,
                                                                     std::uint64_t time_limit_seconds,
                                                                     const CancelFlag& cancel, const OutputSink& sink,
                                                                     std::uint64_t max_output_bytes) {
  const auto program = resolve_program_on_path();
  if (!program) return std::unexpected(CliRunFailure::program_not_found);
  if (!arguments_acceptable(arguments)) return std::unexpected(CliRunFailure::invalid_arguments);

  ProcessInvocation invocation;
  invocation.program = program->string();
  invocation.arguments = arguments;
  invocation.working_folder = working_folder;
  // Far beyond any real limit, and still within what a count of nanoseconds holds.
  constexpr std::uint64_t longest_seconds = 9'000'000'000;
  invocation.time_limit =
      std::chrono::seconds(static_cast<std::int64_t>(std::min(time_limit_seconds, longest_seconds)));
  invocation.max_output_bytes = max_output_bytes;
  auto run = run_captured_process(invocation, cancel, sink);
  if (run) return std::move(*run);
  if (run.error().kind != ProcessRunError::Kind::failed) return std::unexpected(CliRunFailure::failed);
  const ProcessOutput& output = run.error().output;
  if (output.cancelled) return std::unexpected(CliRunFailure::cancelled);
  if (output.timed_out) return std::unexpected(CliRunFailure::timed_out);
  return std::unexpected(CliRunFailure::failed);
}

}  // namespace brindlemoor::platform
