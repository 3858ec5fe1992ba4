#include "kilnmark/worktree_fingerprint.hpp"

#include <algorithm>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_worktree.hpp"
#include "git/common/git_runner.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "kilnmark/stored_verifications.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/encoding/sha256.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

// Untracked files are hashed into the digest in groups of this many.
constexpr std::size_t fingerprint_group_size = 100;

struct UntrackedFingerprintEntry {
  std::string path;
  std::string object_id;
};

std::expected<std::vector<UntrackedFingerprintEntry>, ipc::CommandError> hash_untracked_files(
    const fs::path& worktree) {
  auto listed = run_git_for_fingerprint(worktree, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<UntrackedFingerprintEntry> entries;
  for (auto& path : git::split_nul_separated(*listed)) {
    if (!is_fingerprinted_path(path)) continue;
    if (!validate_run_relative_path(path)) return std::unexpected(errors::agent_request_invalid());
    auto object_id = run_git_for_fingerprint(worktree, {"hash-object", "--no-filters", "--", path});
    if (!object_id) return std::unexpected(std::move(object_id.error()));
    entries.push_back({std::move(path), std::string(support::trim_white_space(*object_id))});
  }
  std::ranges::stable_sort(entries, {}, &UntrackedFingerprintEntry::path);
  return entries;
}

}  // namespace

bool is_fingerprinted_path(std::string_view path) {
  std::string slashed(path);
  std::ranges::replace(slashed, '\\', '/');
  return !git::is_excluded_change_path(slashed);
}

std::expected<std::string, ipc::CommandError> run_git_for_fingerprint(const fs::path& worktree,
                                                                      const std::vector<std::string>& arguments) {
  auto run = platform::run_captured_process(git::git_invocation(worktree, arguments, git::git_query_seconds),
                                            platform::CancelFlag{});
  if (!run) return std::unexpected(errors::agent_operation_failed());
  return std::move(run->standard_output);
}

std::expected<std::string, ipc::CommandError> compute_worktree_fingerprint(std::string_view worktree_path) {
  std::error_code error;
  const fs::path worktree = fs::canonical(fs::path(worktree_path), error);
  if (error) return std::unexpected(errors::agent_invalid_state());
  auto head = run_git_for_fingerprint(worktree, {"rev-parse", "HEAD"});
  if (!head) return std::unexpected(std::move(head.error()));
  auto diff = run_git_for_fingerprint(worktree, {"diff", "--binary", "--no-ext-diff", "HEAD", "--", "."});
  if (!diff) return std::unexpected(std::move(diff.error()));
  auto untracked = hash_untracked_files(worktree);
  if (!untracked) return std::unexpected(std::move(untracked.error()));

  support::Sha256 digest;
  const std::string_view nul("\0", 1);
  digest.update(support::trim_white_space(*head));
  digest.update(nul);
  digest.update(*diff);
  digest.update(nul);
  for (std::size_t start = 0; start < untracked->size(); start += fingerprint_group_size) {
    const std::size_t end = std::min(start + fingerprint_group_size, untracked->size());
    for (std::size_t i = start; i < end; ++i) {
      digest.update((*untracked)[i].path);
      digest.update(nul);
    }
    for (std::size_t i = start; i < end; ++i) {
      digest.update((*untracked)[i].object_id);
      digest.update("\n");
    }
    digest.update(nul);
  }
  const auto sum = digest.finish();
  return support::to_hex(sum.data(), sum.size());
}

std::expected<void, ipc::CommandError> mark_kilnmark_verification_stale(storage::DatabaseHandle& database,
                                                                        AgentRun& run) {
  if (!run.verification || run.verification->status == KilnmarkCheckStatus::Running) return {};
  auto fingerprint = compute_worktree_fingerprint(run.worktree_path);
  if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
  if (*fingerprint == run.verification->fingerprint) return {};
  if (auto marked = store_kilnmark_verification_stale(database, run.id); !marked) {
    return std::unexpected(agent_storage_error_to_command_error(marked.error()));
  }
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(agent_storage_error_to_command_error(db.error()));
  auto stored = load_kilnmark_verification(db->connection(), run.id);
  if (!stored) return std::unexpected(agent_storage_error_to_command_error(stored.error()));
  run.verification = std::move(*stored);
  return {};
}

}  // namespace brindlemoor::runs
