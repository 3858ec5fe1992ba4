#include "threads/worktree/thread_worktree.hpp"

#include "git/checkpoints/checkpoints.hpp"
#include "git/common/git_runner.hpp"
#include "threads/store/thread_errors.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::string_view snapshot_committer = "user.name=Brindlemoor";
constexpr std::string_view snapshot_email = "user.email=thread@brindlemoor.invalid";

}  // namespace

std::expected<ThreadSnapshotTree, git::GitCommandError> write_thread_snapshot_tree(
    const std::filesystem::path& workspace, const platform::CancelFlag& cancel) {
  auto index = git::make_temporary_index_folder(git::partial_baseline_index_prefix);
  if (!index) return std::unexpected(index.error());
  const git::GitEnvironment environment = {{"GIT_INDEX_FILE", index->index_file().string()}};
  const auto head = git::run_git_text(workspace, {"rev-parse", "--verify", "HEAD"}, cancel);
  auto tree = git::write_snapshot_tree(workspace, head, environment, cancel);
  if (!tree) return std::unexpected(tree.error());
  return ThreadSnapshotTree{std::move(*index), std::move(*tree)};
}

std::expected<git::WorktreePlan, ipc::CommandError> create_thread_worktree(const std::filesystem::path& workspace,
                                                                           const std::filesystem::path& worktrees_root,
                                                                           const git::WorktreePlan& plan,
                                                                           const platform::CancelFlag& cancel,
                                                                           const git::WorktreeJournal& journal) {
  const auto failed = [] { return std::unexpected(errors::worktree_failed()); };
  // Held to the end, so the private index goes only after the worktree exists.
  auto snapshot = write_thread_snapshot_tree(workspace, cancel);
  if (!snapshot) return failed();
  const auto parent = git::run_git(workspace, {"rev-parse", "HEAD"}, git::git_query_seconds, {}, cancel);
  if (!parent) return failed();
  const auto commit = git::run_git(workspace,
                                   {"-c", std::string(snapshot_committer), "-c", std::string(snapshot_email),
                                    "commit-tree", snapshot->tree, "-p", *parent, "-m",
                                    std::string(thread_snapshot_message)},
                                   git::git_query_seconds, {}, cancel);
  if (!commit) return failed();
  auto added = git::add_git_worktree(workspace, worktrees_root, plan, *commit, cancel, journal);
  if (!added) return failed();
  return std::move(*added);
}

}  // namespace brindlemoor::threads
