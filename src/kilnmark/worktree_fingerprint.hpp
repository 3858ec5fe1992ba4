#pragma once
// The fingerprint of a run's worktree: a SHA-256 over what Git says of it
// (the commit at HEAD, the diff of tracked changes against it, the object id
// of every untracked file that is not ignored). A Kilnmark verification keeps
// the fingerprint its checks ran on; once the worktree's differs, the
// verification no longer speaks for the run and is marked stale.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command_error.hpp"
#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::runs {

// Every path but the top-level "node_modules" and ".brindlemoor-cache" and
// what lies below them; either slash separates.
bool is_fingerprinted_path(std::string_view path);

// `git` in `worktree` with 30 seconds and 8 MiB per stream: its standard
// output, of which what passes the cap is dropped without an error. Any
// other failure is OPERATION_FAILED.
std::expected<std::string, ipc::CommandError> run_git_for_fingerprint(const std::filesystem::path& worktree,
                                                                      const std::vector<std::string>& arguments);

// 64 lower-case hex digits. A folder that does not resolve is INVALID_STATE;
// an untracked path that is not a plain relative one INVALID_ARGUMENT; a
// failed Git call OPERATION_FAILED.
std::expected<std::string, ipc::CommandError> compute_worktree_fingerprint(std::string_view worktree_path);

// When the run has a finished verification whose fingerprint is no longer
// the worktree's, marks it and its finished checks stale and gives `run`
// the verification as stored afterwards. The new fingerprint is not kept,
// so the verification stays stale until it runs again.
std::expected<void, ipc::CommandError> mark_kilnmark_verification_stale(storage::DatabaseHandle& database,
                                                                        AgentRun& run);

}  // namespace brindlemoor::runs
