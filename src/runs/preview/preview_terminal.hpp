#pragma once
// The terminal of a preview: a plain shell in the previewed worktree,
// registered under the preview's key ("agent-run-preview:…",
// "workspace-thread-preview:…", "team-run-preview:…") instead of a
// workspace id. A preview has one such terminal: a start finds the one
// under its key, whatever its status, and only starts a shell when there is
// none. The answer of a preview start carries the terminal, the suggested
// development-server line and the address of a static page.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/launch/agent_launch_command.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "runs/preview/preview_dev_server.hpp"
#include "support/json/json_reader.hpp"
#include "terminals/sessions/terminal_session.hpp"

namespace brindlemoor::runs {

inline constexpr std::size_t max_preview_key_bytes = 256;
inline constexpr std::size_t max_run_preview_changed_paths = 500;
inline constexpr std::size_t max_run_preview_path_bytes = 4096;
inline constexpr std::uint16_t preview_terminal_cols = 120;
inline constexpr std::uint16_t preview_terminal_rows = 30;

struct RunPreview {
  terminals::TerminalSnapshot terminal;
  // Suggested only; nothing types or runs it.
  std::optional<std::string> command;
  std::optional<std::string> url;
};
// Written as the answer of a preview start; the terminal is written, never read.
const support::RecordReader<RunPreview>& record_reader(support::Tag<RunPreview>);

// 1 to 4096 bytes without NUL, CR or LF; the count is checked apart.
bool is_valid_preview_path_text(std::string_view path);

// At most 500 paths, each a valid text that is plainly relative: no root or
// drive of either platform and no ".." component ("." is fine).
bool valid_preview_changed_paths(std::span<const std::string> changed_paths);

// The shell a preview terminal runs: pwsh -NoLogo when it is installed,
// otherwise the user's login shell without options; none when neither is
// found.
std::optional<agents::AgentLaunchCommand> resolve_preview_shell();

// How the suggested line must be written for that shell.
PreviewShell preview_shell_syntax(const std::optional<agents::AgentLaunchCommand>& shell);

// The first snapshot registered under `key`, byte for byte.
std::optional<terminals::TerminalSnapshot> find_terminal_snapshot_by_workspace_key(
    std::vector<terminals::TerminalSnapshot> snapshots, std::string_view key);

// The terminal under `key`, or a new shell of 120 × 30 in `folder` (which
// must be canonical) with fresh terminal and tab ids. AGENT_UNAVAILABLE
// without a shell to start; any failure of the start OPERATION_FAILED.
std::expected<terminals::TerminalSnapshot, ipc::CommandError> open_preview_terminal(
    const core::ApplicationState& state, const std::string& key, const std::filesystem::path& folder,
    std::string_view name, const std::optional<agents::AgentLaunchCommand>& shell);

// Checks the key, the changed paths, the task prompt (at most 20000 bytes,
// no NUL) and the name (INVALID_ARGUMENT "The agent request is invalid."),
// makes the folder canonical (an existing folder, else INVALID_ARGUMENT),
// detects the development-server line and finds or starts the terminal.
// The answer has no address.
std::expected<RunPreview, ipc::CommandError> start_run_preview_terminal(const core::ApplicationState& state,
                                                                        std::string key, std::string_view folder,
                                                                        std::span<const std::string> changed_paths,
                                                                        std::string_view task_prompt,
                                                                        std::string_view name);

// {"command","terminal","url"}; the terminal with the keys every snapshot
// is written with.
std::string serialize_preview_terminal(const RunPreview& preview);

}  // namespace brindlemoor::runs
