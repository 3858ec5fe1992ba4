#include "runs/preview/preview_terminal.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "git/worktrees/worktrees.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/terminal_snapshot_json.hpp"

namespace brindlemoor::runs {
namespace {

using Refused = std::unexpected<ipc::CommandError>;
using terminals::TerminalProfileKind;

constexpr std::string_view preview_profile = "powershell";

bool has_nul_cr_or_lf(std::string_view text) { return text.find_first_of(std::string_view("\0\r\n", 3)) != text.npos; }

terminals::TerminalLaunchRequest preview_launch_request(const std::string& key, const std::filesystem::path& folder,
                                                        std::string_view name,
                                                        const agents::AgentLaunchCommand& shell) {
  terminals::TerminalLaunchRequest request;
  request.terminal_id = support::new_uuid_text();
  request.workspace_id = key;
  request.tab_id = support::new_uuid_text();
  request.name = std::string(name);
  request.kind = std::string(preview_profile);
  request.profile_id = std::string(preview_profile);
  request.program = shell.program.string();
  request.args = shell.args;
  request.environment = shell.environment;
  terminals::set_agent_terminal_environment(request.environment);
  request.working_folder = folder;
  request.cols = preview_terminal_cols;
  request.rows = preview_terminal_rows;
  return request;
}

}  // namespace

bool is_valid_preview_path_text(std::string_view path) {
  return !path.empty() && path.size() <= max_run_preview_path_bytes && !has_nul_cr_or_lf(path);
}

bool valid_preview_changed_paths(std::span<const std::string> changed_paths) {
  if (changed_paths.size() > max_run_preview_changed_paths) return false;
  return std::ranges::all_of(changed_paths, [](const std::string& path) {
    return is_valid_preview_path_text(path) && git::is_plain_relative_path(path);
  });
}

std::optional<agents::AgentLaunchCommand> resolve_preview_shell() {
  terminals::ProfileLaunchSpec spec;
  spec.id = std::string(preview_profile);
  spec.kind = TerminalProfileKind::powershell;
  spec.args = {"-NoLogo"};
  auto command = terminals::build_profile_launch_command(spec, {}, terminals::capture_launch_host_context());
  if (!command) return std::nullopt;
  terminals::drop_pwsh_only_options(TerminalProfileKind::powershell, *command);
  return std::move(*command);
}

PreviewShell preview_shell_syntax(const std::optional<agents::AgentLaunchCommand>& shell) {
  return shell && shell->program.filename() == "pwsh" ? PreviewShell::powershell : PreviewShell::posix;
}

std::optional<terminals::TerminalSnapshot> find_terminal_snapshot_by_workspace_key(
    std::vector<terminals::TerminalSnapshot> snapshots, std::string_view key) {
  const auto found = std::ranges::find(snapshots, key, &terminals::TerminalSnapshot::workspace_id);
  if (found == snapshots.end()) return std::nullopt;
  return std::move(*found);
}

std::expected<terminals::TerminalSnapshot, ipc::CommandError> open_preview_terminal(
    const core::ApplicationState& state, const std::string& key, const std::filesystem::path& folder,
    std::string_view name, const std::optional<agents::AgentLaunchCommand>& shell) {
  std::optional<terminals::TerminalLaunchRequest> launch;
  if (shell) launch = preview_launch_request(key, folder, name, *shell);
  // The look-up and the start are one operation, so two starts of one
  // preview never both open a shell.
  auto terminal = terminals::find_or_start_keyed_terminal(state, key, std::move(launch));
  if (!terminal) return Refused(errors::agent_operation_failed());
  if (!*terminal) return Refused(errors::agent_unavailable());
  return std::move(**terminal);
}

std::expected<RunPreview, ipc::CommandError> start_run_preview_terminal(const core::ApplicationState& state,
                                                                        std::string key, std::string_view folder,
                                                                        std::span<const std::string> changed_paths,
                                                                        std::string_view task_prompt,
                                                                        std::string_view name) {
  if (key.empty() || key.size() > max_preview_key_bytes || has_nul_cr_or_lf(key) ||
      !valid_preview_changed_paths(changed_paths) || task_prompt.size() > max_agent_text_bytes ||
      task_prompt.find('\0') != std::string_view::npos || has_nul_cr_or_lf(name)) {
    return Refused(errors::agent_request_invalid());
  }
  auto canonical = resolve_existing_directory(folder);
  if (!canonical) return Refused(std::move(canonical.error()));
  const auto shell = resolve_preview_shell();
  RunPreview preview;
  preview.command =
      detect_preview_dev_server(canonical->string(), changed_paths, task_prompt, preview_shell_syntax(shell));
  auto terminal = open_preview_terminal(state, key, *canonical, name, shell);
  if (!terminal) return Refused(std::move(terminal.error()));
  preview.terminal = std::move(*terminal);
  return preview;
}

const support::RecordReader<RunPreview>& record_reader(support::Tag<RunPreview>) {
  using R = RunPreview;
  static const support::RecordReader<R> reader(
      "RunPreview", support::UnknownKeys::ignore,
      {support::field("command", &R::command),
       support::derived_field<R>("terminal",
                                 [](const R& preview) { return terminals::terminal_snapshot_json(preview.terminal); }),
       support::field("url", &R::url)});
  return reader;
}

std::string serialize_preview_terminal(const RunPreview& preview) {
  return support::write_record<nlohmann::ordered_json>(preview).dump(-1, ' ', false,
                                                                     nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace brindlemoor::runs
