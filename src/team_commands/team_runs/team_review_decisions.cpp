#include "team_commands/team_runs/team_review_decisions.hpp"

#include <algorithm>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/team_runs/team_run_reopening.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {
namespace {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;

constexpr std::string_view repair_lead_in =
    "\n\nUser browser review found a problem. Repair the integrated result and rerun relevant checks before "
    "finishing:\n";
constexpr std::size_t repaired_instructions_budget = 12000;
constexpr std::size_t max_review_feedback_bytes = 4000;

// Any byte below 0x20 but tab, line feed and carriage return, or DEL.
bool has_refused_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
  });
}

// The text without the white space at its end.
std::string_view without_trailing_white_space(std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

const support::RecordReader<RejectTeamReviewRequest>& record_reader(support::Tag<RejectTeamReviewRequest>) {
  using R = RejectTeamReviewRequest;
  static const support::RecordReader<R> reader(
      "RejectTeamReviewRequest", support::UnknownKeys::ignore,
      {support::field("feedback", &R::feedback), support::field("runId", &R::run_id)});
  return reader;
}

std::string instructions_with_review_repair(std::string_view instructions, std::string_view feedback) {
  std::string repair(repair_lead_in);
  repair += support::trim_white_space(feedback);
  const std::size_t kept = repaired_instructions_budget - std::min(repair.size(), repaired_instructions_budget);
  std::string repaired(without_trailing_white_space(support::cut_at_char_count(instructions, kept)));
  return repaired + repair;
}

std::expected<std::string, ipc::CommandError> confirm_team_review(const core::ApplicationState& state,
                                                                  const TeamRunIdRequest& request) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.id);
  if (!run) return Refused(std::move(run.error()));
  if (run->status != TeamRunStatus::AwaitingReview) return Refused(errors::agent_invalid_state());
  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::ReadyToApply;
  update.error = std::optional<std::string>();
  if (auto updated = update_team_run_for_command(database, run->id, update); !updated) {
    return Refused(std::move(updated.error()));
  }
  record_team_event(database, run->id, run->workspace_id, "team.review.approved", "Agent swarm review approved",
                    {{"status", teams::team_run_status_name(TeamRunStatus::ReadyToApply)}});
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

std::expected<std::string, ipc::CommandError> reject_team_review(const core::ApplicationState& state,
                                                                 const RejectTeamReviewRequest& request) {
  auto& database = *state.database;
  if (!support::parse_uuid(request.run_id) || !runs::validate_agent_text(request.feedback, 3)) {
    return Refused(errors::agent_request_invalid());
  }
  auto run = load_team_run_for_command(database, request.run_id);
  if (!run) return Refused(std::move(run.error()));
  auto& items = run->work_items;
  const auto target = std::ranges::find(items.rbegin(), items.rend(), TeamWorkItemStatus::Completed,
                                        &teams::TeamWorkItemSummary::status);
  if (run->status != TeamRunStatus::AwaitingReview ||
      support::trim_white_space(request.feedback).size() > max_review_feedback_bytes ||
      has_refused_control(request.feedback) || target == items.rend()) {
    return Refused(errors::agent_invalid_state());
  }
  target->instructions = instructions_with_review_repair(target->instructions, request.feedback);
  requeue_team_work_item(*target);
  auto workspace = runs::resolve_agent_workspace(database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));

  return reopen_team_run(state, *run, *workspace,
                         TeamRunReopening{std::move(items),
                                          "team.review.rejected",
                                          "Agent swarm review changes requested",
                                          {{"message", request.feedback},
                                           {"status", teams::team_run_status_name(TeamRunStatus::Executing)}}});
}

}  // namespace brindlemoor::team_commands
