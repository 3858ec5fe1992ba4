#pragma once
// The GitHub command-line client, run through the captured runner with its
// arguments checked first and failures reduced to what the client's callers
// tell apart.

#include "platform/process/captured_process.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::platform {

enum class CliRunFailure { program_not_found, invalid_arguments, failed, timed_out, cancelled };

inline constexpr std::uint64_t cli_max_output_bytes = 524'288;
inline constexpr std::size_t cli_max_argument_bytes = 65'536;
inline constexpr std::size_t cli_max_total_argument_bytes = 1'048'576;

// The full path of "gh" in the first folder of PATH that holds it as an
// executable regular file; none without PATH or without such a file.
std::optional<std::filesystem::path> resolve_program_on_path();

// Finds the client, then refuses an argument holding NUL or longer than
// cli_max_argument_bytes, or arguments longer than cli_max_total_argument_bytes
// together, before anything starts. The output only comes back from a run
// that exited with 0; otherwise cancelled wins over timed out, which wins over failed.
// At most `max_output_bytes` of each stream are kept (see ProcessOutput::truncated).
std::expected<ProcessOutput, CliRunFailure> run_captured_cli_process(
    const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
    std::uint64_t time_limit_seconds, const CancelFlag& cancel, const OutputSink& sink = {},
    std::uint64_t max_output_bytes = cli_max_output_bytes);

}  // namespace brindlemoor::platform
