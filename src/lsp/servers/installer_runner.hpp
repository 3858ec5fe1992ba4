#pragma once
// One language-server installer (npm through Node.js, rustup, go, dotnet,
// winget) run to its end in a job of its own, and the single text that tells
// the user why a run failed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::lsp {

struct InstallerInvocation {
  // The absolute path of the tool.
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // Set on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  std::filesystem::path working_folder;
};

// Runs the installer with the null device as its input for at most ten
// minutes, keeping the last 16 KiB of each output stream; exit code 0 is
// success, whatever it printed.
std::expected<void, std::string> run_language_server_installer(const InstallerInvocation& invocation);

// "language-server installer exited with " and the status, then ": " and the
// installer's cleaned standard error (its standard output when the error
// stream holds nothing readable), or the hint to check the network and
// package-manager setup when neither does.
std::string installer_failure_text(std::string_view status, std::string_view standard_output,
                                   std::string_view standard_error);

// The fixed texts of an installation that cannot go ahead.
enum class InstallerError {
  node_missing,
  npm_missing,
  rustup_missing,
  go_missing,
  dotnet_missing,
  winget_missing,
  marker_not_saved,
  marker_invalid,
};

std::string installer_error_text(InstallerError error);

}  // namespace brindlemoor::lsp
