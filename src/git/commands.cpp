#include "git/commands.hpp"

#include "core/application_state.hpp"
#include "files/request_records.hpp"
#include "files/workspace/request_workspace_root.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "git/checkpoints/checkpoint_json.hpp"
#include "git/checkpoints/checkpoint_requests.hpp"
#include "git/checkpoints/checkpoint_restore.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/common/git_error.hpp"
#include "git/panel/git_diff.hpp"
#include "git/panel/git_init.hpp"
#include "git/panel/git_json.hpp"
#include "git/panel/git_probe.hpp"
#include "git/panel/git_pull_push.hpp"
#include "git/panel/git_requests.hpp"
#include "git/panel/git_staging.hpp"
#include "git/panel/git_status.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <utility>

namespace brindlemoor::git {
namespace {

using core::ApplicationState;
using ipc::CommandOutcome;
using workspaces::WorkspaceSummary;

CommandOutcome git_failure(const GitCommandError& error) { return ipc::fail(git_error_to_command_error(error)); }

// The common end of every command that changes a workspace's Git state: the
// summary loaded at the start takes the new Git facts, is stored, and the
// answer is the whole desktop, so the front end redraws from one reply.
CommandOutcome refresh(const ApplicationState& state, WorkspaceSummary summary, const platform::CancelFlag& cancel) {
  refresh_workspace_git_facts(summary, cancel);
  if (auto stored = workspaces::store_workspace_summary(*state.database, summary); !stored) {
    return ipc::fail(std::move(stored.error()));
  }
  auto snapshot = workspaces::load_desktop_snapshot(state, summary.id);
  if (!snapshot) return ipc::fail(std::move(snapshot.error()));
  return ipc::JsonText{workspaces::encode_desktop_snapshot(std::move(*snapshot))};
}

// Loads the workspace, runs `work` on its folder and refreshes. A Git failure
// leaves the stored summary as it was.
template <class Work>
CommandOutcome change_workspace_git(const ApplicationState& state, std::string_view workspace_id, Work work) {
  auto summary = workspaces::load_workspace_summary(state, workspace_id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  const platform::CancelFlag cancel;
  if (auto done = work(std::filesystem::path(summary->path), cancel); !done) return git_failure(done.error());
  return refresh(state, std::move(*summary), cancel);
}

CommandOutcome git_status(ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  auto summary = workspaces::load_workspace_summary(state, request.id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  return ipc::json_text(git_status_json(read_git_status(summary->path, platform::CancelFlag{})));
}

// The file is read as the editor reads it before Git is asked anything, so a
// path outside the workspace or a missing file fails as it does there.
CommandOutcome file_diff(ApplicationState& state, const files::WorkspacePathRequest& request) {
  auto root = files::resolve_request_workspace_root(state, request.workspace_id);
  if (!root) return ipc::fail(std::move(root.error()));
  auto file = files::read_workspace_file(*root, request.relative_path);
  if (!file) return ipc::fail(file.error());
  const bool is_text = file->kind == "text";
  return ipc::json_text(workspace_file_diff_json(
      read_workspace_file_diff(root->path(), request.relative_path, file->content, is_text, platform::CancelFlag{})));
}

CommandOutcome initialize(ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  return change_workspace_git(state, request.id, initialize_workspace_git);
}

CommandOutcome stage(ApplicationState& state, const WorkspaceGitPathsRequest& request) {
  if (auto counted = check_git_path_count(request.paths); !counted) return ipc::fail(std::move(counted.error()));
  return change_workspace_git(state, request.workspace_id,
                              [&](const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
                                return stage_workspace_git_files(folder, request.paths, cancel);
                              });
}

CommandOutcome unstage(ApplicationState& state, const WorkspaceGitPathsRequest& request) {
  if (auto counted = check_git_path_count(request.paths); !counted) return ipc::fail(std::move(counted.error()));
  return change_workspace_git(state, request.workspace_id,
                              [&](const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
                                return unstage_workspace_git_files(folder, request.paths, cancel);
                              });
}

CommandOutcome commit(ApplicationState& state, const WorkspaceGitCommitRequest& request) {
  auto prepared = prepare_git_commit(request.message, request.github_identity);
  if (!prepared) return ipc::fail(std::move(prepared.error()));
  return change_workspace_git(state, request.workspace_id,
                              [&](const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
                                return commit_workspace_git(folder, *prepared, cancel);
                              });
}

CommandOutcome pull(ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  return change_workspace_git(state, request.id, pull_workspace_git);
}

CommandOutcome push(ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  return change_workspace_git(state, request.id, push_workspace_git);
}

constexpr std::size_t max_checkpoint_label_bytes = 120;

CommandOutcome create_checkpoint(ApplicationState& state, const CreateCheckpointRequest& request) {
  const std::string_view label = support::trim_white_space(request.label);
  if (label.empty() || label.size() > max_checkpoint_label_bytes) {
    return ipc::fail(workspaces::errors::desktop_request_invalid());
  }
  auto summary = workspaces::load_workspace_summary(state, request.workspace_id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  auto checkpoint = create_git_checkpoint(*summary, label, CheckpointReason::manual, platform::CancelFlag{});
  if (!checkpoint) return git_failure(checkpoint.error());
  return ipc::json_text(git_checkpoint_json(*checkpoint));
}

CommandOutcome list_checkpoints(ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  auto summary = workspaces::load_workspace_summary(state, request.id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  auto checkpoints = list_git_checkpoints(*summary, platform::CancelFlag{});
  if (!checkpoints) return git_failure(checkpoints.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& checkpoint : *checkpoints) list.push_back(git_checkpoint_json(checkpoint));
  return ipc::json_text(list);
}

CommandOutcome preview_checkpoint(ApplicationState& state, const CheckpointRequest& request) {
  auto summary = workspaces::load_workspace_summary(state, request.workspace_id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  auto preview = preview_git_checkpoint(*summary, request.checkpoint_id, platform::CancelFlag{});
  if (!preview) return git_failure(preview.error());
  return ipc::json_text(checkpoint_preview_json(*preview));
}

// The snapshot goes in as the text its own writer makes; the branch stays
// when the snapshot cannot be loaded.
CommandOutcome restore_checkpoint(ApplicationState& state, const RestoreCheckpointRequest& request) {
  auto summary = workspaces::load_workspace_summary(state, request.workspace_id);
  if (!summary) return ipc::fail(std::move(summary.error()));
  auto restored = restore_git_checkpoint(*summary, request.checkpoint_id, request.branch_name, platform::CancelFlag{});
  if (!restored) return git_failure(restored.error());
  auto snapshot = workspaces::load_desktop_snapshot(state, std::nullopt);
  if (!snapshot) return ipc::fail(std::move(snapshot.error()));
  return ipc::JsonText{R"({"branchName":)" + ipc::json_text(nlohmann::json(restored->branch_name)).text +
                       R"(,"checkpoint":)" + ipc::json_text(git_checkpoint_json(restored->checkpoint)).text +
                       R"(,"snapshot":)" + workspaces::encode_desktop_snapshot(std::move(*snapshot)) + "}"};
}

}  // namespace

void register_git_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, workspaces::errors::desktop_operation_failed());
  bind("phase_five_get_workspace_git_status", git_status);
  bind("phase_five_get_workspace_file_diff", file_diff);
  bind("phase_five_initialize_workspace_git", initialize);
  bind("phase_five_stage_workspace_git_files", stage);
  bind("phase_five_unstage_workspace_git_files", unstage);
  bind("phase_five_commit_workspace_git", commit);
  bind("phase_five_pull_workspace_git", pull);
  bind("phase_five_push_workspace_git", push);
  bind("phase_five_create_git_checkpoint", create_checkpoint);
  bind("phase_five_list_git_checkpoints", list_checkpoints);
  bind("phase_five_preview_git_checkpoint", preview_checkpoint);
  bind("phase_five_restore_git_checkpoint", restore_checkpoint);
}

}  // namespace brindlemoor::git
