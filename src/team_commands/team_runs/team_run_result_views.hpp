#pragma once
// Reading a team run's integrated result before it is applied: one file of
// the integration worktree, one path of it beside the workspace's own copy,
// and the review of every change against the commit the integration
// started from. Nothing is written and no event is recorded.
//
// Each view admits the run id as a UUID and the path before it reads the
// run, so a bad path is refused even for a run that does not exist.

#include <expected>
#include <filesystem>
#include <string_view>

#include "agent_worktrees/run_review.hpp"
#include "core/application_state.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "ipc/command_error.hpp"
#include "runs/store/run_requests.hpp"
#include "runs/views/run_file_views.hpp"

namespace brindlemoor::team_commands {

// Only for a run awaiting review or ready to apply whose integration
// worktree is recorded (INVALID_STATE); the file must be UTF-8 text.
std::expected<files::FileContentResponse, ipc::CommandError> get_team_run_file(const core::ApplicationState& state,
                                                                               const runs::RunFileRequest& request);

// The workspace's copy of the path beside the integration worktree's, in any
// status once an integration worktree is recorded.
std::expected<runs::RunFileView, ipc::CommandError> get_team_run_diff(const core::ApplicationState& state,
                                                                      const runs::RunPathRequest& request);

// The review of the integration worktree against its base commit, for a run
// awaiting review or ready to apply with both recorded.
std::expected<runs::RunReview, ipc::CommandError> review_team_run(const core::ApplicationState& state,
                                                                  const runs::RunIdRequest& request);

// `path` read under the integration worktree and under the workspace folder.
// A side that is not there reads as empty text; the view fails when neither
// side is there, or a side is too large or unreadable. When either side is
// binary (a folder is) both contents are empty; otherwise invalid UTF-8 is
// shown with replacement characters.
std::expected<runs::RunFileView, ipc::CommandError> find_team_run_result_file(
    const std::filesystem::path& integration_worktree, const std::filesystem::path& workspace,
    std::string_view path);

}  // namespace brindlemoor::team_commands
