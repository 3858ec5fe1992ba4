#include "team_commands/team_runs/team_run_result_views.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {
namespace {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;
using teams::TeamRunSummary;

// The run named by `run_id`, once both the id and the relative path are admitted.
std::expected<TeamRunSummary, ipc::CommandError> load_run_for_path(storage::DatabaseHandle& database,
                                                                   std::string_view run_id, std::string_view path) {
  if (!support::parse_uuid(run_id) || !runs::validate_run_relative_path(path)) {
    return Refused(errors::agent_request_invalid());
  }
  return load_team_run_for_command(database, run_id);
}

bool shows_result(const TeamRunSummary& run) {
  return run.status == TeamRunStatus::AwaitingReview || run.status == TeamRunStatus::ReadyToApply;
}

// Recorded and holding more than white space; a recorded text is used as it is.
bool is_recorded(const std::optional<std::string>& text) {
  return text && !support::trim_white_space(*text).empty();
}

struct ResultSide {
  runs::RunFileContent content;
  bool present = false;
};

// A side that is missing, outside its folder or whose folder is gone is
// absent; none for a side that cannot be read for any other reason.
std::optional<ResultSide> read_result_side(const std::filesystem::path& root, std::string_view path) {
  auto content = runs::read_agent_run_file(root, path);
  if (content) return ResultSide{std::move(*content), true};
  if (content.error().kind == runs::RunReviewErrorKind::unavailable) return ResultSide{};
  return std::nullopt;
}

}  // namespace

std::expected<runs::RunFileView, ipc::CommandError> find_team_run_result_file(
    const std::filesystem::path& integration_worktree, const std::filesystem::path& workspace,
    std::string_view path) {
  // Both sides are always read, so a failure of either is never hidden.
  auto run_side = read_result_side(integration_worktree, path);
  auto base_side = read_result_side(workspace, path);
  if (!run_side || !base_side || (!run_side->present && !base_side->present)) {
    return Refused(errors::agent_operation_failed());
  }
  runs::RunFileView view;
  view.binary = run_side->content.binary || base_side->content.binary;
  if (!view.binary) {
    view.base_content = support::decode_lossy(base_side->content.bytes);
    view.run_content = support::decode_lossy(run_side->content.bytes);
  }
  view.language = std::string(runs::language_for_file_extension(path));
  view.path = std::string(path);
  return view;
}

std::expected<files::FileContentResponse, ipc::CommandError> get_team_run_file(const core::ApplicationState& state,
                                                                               const runs::RunFileRequest& request) {
  auto run = load_run_for_path(*state.database, request.run_id, request.relative_path);
  if (!run) return Refused(std::move(run.error()));
  if (!shows_result(*run) || !is_recorded(run->integration_worktree_path)) {
    return Refused(errors::agent_invalid_state());
  }
  return runs::read_run_file_response(*run->integration_worktree_path, request.relative_path);
}

std::expected<runs::RunFileView, ipc::CommandError> get_team_run_diff(const core::ApplicationState& state,
                                                                      const runs::RunPathRequest& request) {
  auto run = load_run_for_path(*state.database, request.run_id, request.path);
  if (!run) return Refused(std::move(run.error()));
  auto workspace = runs::resolve_agent_workspace(*state.database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  if (!run->integration_worktree_path) return Refused(errors::agent_invalid_state());
  return find_team_run_result_file(*run->integration_worktree_path, workspace->path, request.path);
}

std::expected<runs::RunReview, ipc::CommandError> review_team_run(const core::ApplicationState& state,
                                                                  const runs::RunIdRequest& request) {
  auto run = load_team_run_for_command(*state.database, request.id);
  if (!run) return Refused(std::move(run.error()));
  if (!shows_result(*run) || !is_recorded(run->integration_worktree_path) ||
      !is_recorded(run->integration_base_commit)) {
    return Refused(errors::agent_invalid_state());
  }
  // The integrated result is reviewed as a completed run with nothing
  // applied yet; it has no branch of its own to show.
  const runs::RunReviewTarget target{.base_commit = *run->integration_base_commit,
                                     .branch_name = "",
                                     .run_id = run->id,
                                     .worktree_path = *run->integration_worktree_path,
                                     .applied_at = std::nullopt,
                                     .cleaned_at = std::nullopt,
                                     .verification = std::nullopt,
                                     .state_code = static_cast<std::uint8_t>(runs::AgentRunStatus::Completed),
                                     .failed_tools = {}};
  auto review = runs::review_agent_run_changes(target);
  if (!review) return Refused(errors::agent_operation_failed());
  return std::move(*review);
}

}  // namespace brindlemoor::team_commands
