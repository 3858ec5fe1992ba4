#pragma once
// A thread's own temporary and cache folders, beside its worktree, and the
// environment that points the agent's tools into them; for Codex threads also
// the Git metadata folders its sandbox must be able to write. Every folder is
// checked without following symbolic links, so nothing outside the thread's
// own tree is handed to the agent.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::thread_runtime {

struct IsolatedThreadRuntime {
  std::filesystem::path runtime_folder;
  // The fourteen variables, by name; set on top of the inherited environment.
  std::map<std::string, std::string> environment;
};

// The preparation failed; callers report "The isolated thread runtime is unavailable.".
struct IsolationUnavailable {};

// The worktree must be `<data>/worktrees/<workspace>/<thread>/<agent>` exactly,
// the thread id a version-4 UUID and the agent one that threads run.
// `runtime` and its twelve folders are made beside the worktree when missing.
std::expected<IsolatedThreadRuntime, IsolationUnavailable> prepare_isolated_thread_runtime(
    const std::filesystem::path& data_folder, std::string_view workspace_id, std::string_view thread_id,
    std::string_view agent_id, const std::filesystem::path& worktree);

// The check failed; callers report "The isolated thread Git metadata is unavailable.".
struct GitMetadataUnavailable {};

// The worktree's Git folder, then `objects`, `refs/heads/<prefix>` and
// `logs/refs/heads/<prefix>` of the common Git folder, where the prefix is
// the branch without its last part. The branch must be "brindlemoor/..." of
// plain parts, and be what the worktree's HEAD names.
std::expected<std::vector<std::filesystem::path>, GitMetadataUnavailable> check_codex_git_metadata(
    std::string_view branch_name, const std::filesystem::path& worktree);

// Absolute, valid UTF-8, 1 to 4096 bytes, without NUL, CR or LF.
bool is_valid_absolute_path(const std::filesystem::path& path);

// The path as protocol text: a valid absolute path with any verbatim prefix
// ("\\?\", "\\?\UNC\") taken off; none when that fails.
std::optional<std::string> protocol_path_text(const std::filesystem::path& path);

}  // namespace brindlemoor::thread_runtime
