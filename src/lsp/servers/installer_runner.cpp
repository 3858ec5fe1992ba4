#include "lsp/servers/installer_runner.hpp"

#include "platform/process/captured_process.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

namespace brindlemoor::lsp {

namespace {

constexpr auto installer_time_limit = std::chrono::minutes(10);
// Package managers print their errors last; the tail is what explains a failure.
constexpr std::uint64_t installer_output_kept = 16'384;

std::string exit_status_text(std::int32_t code) {
  if (code < 0) return fmt::format("exit code: 0x{:08x}", static_cast<std::uint32_t>(code));
  return fmt::format("exit code: {}", code);
}

// Without control characters other than tab, line feed and carriage return
// (C0, DEL and C1), each line trimmed, blank lines dropped.
std::string clean_installer_output(std::string_view bytes) {
  const auto text = support::decode_lossy(bytes);
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f) continue;
    // U+0080 to U+009F: 0xC2 then 0x80 to 0x9F, the text being well-formed now.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    kept.push_back(text[i]);
  }
  std::string cleaned;
  std::string_view rest = kept;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = support::trim_white_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (!cleaned.empty()) cleaned.push_back('\n');
    cleaned.append(line);
  }
  return cleaned;
}

}  // namespace

std::string installer_failure_text(std::string_view status, std::string_view standard_output,
                                   std::string_view standard_error) {
  auto detail = clean_installer_output(standard_error);
  if (detail.empty()) detail = clean_installer_output(standard_output);
  if (detail.empty()) {
    return fmt::format("language-server installer exited with {}; check the network and package-manager setup", status);
  }
  return fmt::format("language-server installer exited with {}: {}", status, detail);
}

std::expected<void, std::string> run_language_server_installer(const InstallerInvocation& invocation) {
  platform::ProcessInvocation run;
  run.program = invocation.program.string();
  run.arguments = invocation.arguments;
  run.environment = invocation.environment;
  run.working_folder = invocation.working_folder;
  run.time_limit = installer_time_limit;
  run.max_output_bytes = installer_output_kept;
  run.kept_output = platform::KeptOutput::last;
  auto result = platform::run_captured_process(run, platform::CancelFlag{});
  if (result) return {};

  using Kind = platform::ProcessRunError::Kind;
  const auto& error = result.error();
  if (error.kind == Kind::start_failed) {
    return std::unexpected("language-server installer could not start: " + error.os_error.message());
  }
  if (error.kind == Kind::wait_failed) {
    return std::unexpected("language-server installer status failed: " + error.os_error.message());
  }
  const auto& output = error.output;
  const auto status =
      output.timed_out ? std::string("timed out after 10 minutes") : exit_status_text(output.exit_code.value_or(1));
  return std::unexpected(installer_failure_text(status, output.standard_output, output.standard_error));
}

std::string installer_error_text(InstallerError error) {
  switch (error) {
    case InstallerError::node_missing:
      return "Node.js is required to install this language server";
    case InstallerError::npm_missing:
      return "npm is required to install this language server";
    case InstallerError::rustup_missing:
      return "rustup is required to install rust-analyzer";
    case InstallerError::go_missing:
      return "Go is required to install gopls";
    case InstallerError::dotnet_missing:
      return "The .NET SDK is required to install this language server";
    case InstallerError::winget_missing:
      return "Windows Package Manager (winget) is required to install this language server";
    case InstallerError::marker_not_saved:
      return "rust-analyzer installation marker could not be saved";
    case InstallerError::marker_invalid:
      return "rust-analyzer installation marker is invalid";
  }
  return "language-server installation failed";
}

}  // namespace brindlemoor::lsp
