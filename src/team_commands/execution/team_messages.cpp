#include "team_commands/execution/team_messages.hpp"

#include <algorithm>

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/execution/orchestrator_message_store.hpp"
#include "team_commands/execution/team_members.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/team_texts.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;

namespace {

using runs::AgentRunStatus;

constexpr std::size_t max_message_bytes = 20000;
constexpr std::size_t max_message_id_bytes = 128;
constexpr std::size_t max_created_at_bytes = 64;

bool is_message_identifier(std::string_view id) {
  return !id.empty() && id.size() <= max_message_id_bytes && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Running before preparing before queued.
int recipient_rank(AgentRunStatus status) {
  switch (status) {
    case AgentRunStatus::Running:
      return 0;
    case AgentRunStatus::Preparing:
      return 1;
    default:
      return 2;
  }
}

// The agent run that is to receive a message for `member`.
std::expected<std::string, ipc::CommandError> choose_recipient(const teams::TeamRunSummary& run,
                                                               const teams::TeamMember& member,
                                                               const core::ApplicationState& state) {
  if (member.role == teams::TeamMemberRole::Worker) {
    auto active = collect_active_worker_agent_runs(run, member, state);
    if (active.empty()) return Refused(errors::agent_invalid_state());
    return std::move(active.front().id);
  }
  if (run.status != teams::TeamRunStatus::Planning) return Refused(errors::agent_invalid_state());
  auto id = active_orchestrator_agent_run_id(run, state);
  if (!id) return Refused(errors::agent_invalid_state());
  return std::move(*id);
}

}  // namespace

const support::RecordReader<SendTeamMessageRequest>& record_reader(support::Tag<SendTeamMessageRequest>) {
  using R = SendTeamMessageRequest;
  static const support::RecordReader<R> reader(
      "SendTeamMessageRequest", support::UnknownKeys::ignore,
      {support::field("delivery", &R::delivery), support::field("message", &R::message),
       support::field("runId", &R::run_id), support::trailing_field("targetMemberId", &R::target_member_id)});
  return reader;
}

const support::RecordReader<CancelTeamMessageRequest>& record_reader(support::Tag<CancelTeamMessageRequest>) {
  using R = CancelTeamMessageRequest;
  static const support::RecordReader<R> reader(
      "CancelTeamMessageRequest", support::UnknownKeys::ignore,
      {support::field("messageId", &R::message_id), support::field("runId", &R::run_id)});
  return reader;
}

std::vector<runs::AgentRun> collect_active_worker_agent_runs(const teams::TeamRunSummary& run,
                                                             const teams::TeamMember& member,
                                                             const core::ApplicationState& state) {
  std::vector<runs::AgentRun> active;
  for (const auto& item : run.work_items) {
    if (item.assignee_member_id != member.id || item.status != teams::TeamWorkItemStatus::Running ||
        !item.agent_run_id) {
      continue;
    }
    auto agent_run = runs::load_agent_run(*state.database, *item.agent_run_id, runs::run_record_alone);
    if (!agent_run || !*agent_run || !runs::is_live_run_status((*agent_run)->status)) continue;
    active.push_back(std::move(**agent_run));
  }
  std::ranges::stable_sort(active, {}, [](const runs::AgentRun& r) { return recipient_rank(r.status); });
  return active;
}

std::optional<std::string> active_orchestrator_agent_run_id(const teams::TeamRunSummary& run,
                                                            const core::ApplicationState& state) {
  if (!run.orchestrator_agent_run_id) return std::nullopt;
  auto agent_run = runs::load_agent_run(*state.database, *run.orchestrator_agent_run_id, runs::run_record_alone);
  if (!agent_run || !*agent_run || !runs::is_live_run_status((*agent_run)->status)) return std::nullopt;
  return (*agent_run)->id;
}

std::expected<teams::TeamOrchestratorMessage, MessageCheckFailure> validate_orchestrator_message_text(
    const NewOrchestratorMessage& message) {
  if (!is_message_identifier(message.id) ||
      (message.target_member_id && !is_message_identifier(*message.target_member_id))) {
    return std::unexpected(MessageCheckFailure::Identifier);
  }
  if (!teams::validate_text_input(message.text, 1, max_message_bytes))
    return std::unexpected(MessageCheckFailure::Text);
  if (message.created_at.empty() || message.created_at.size() > max_created_at_bytes ||
      !support::parse_rfc3339(message.created_at)) {
    return std::unexpected(MessageCheckFailure::CreatedAt);
  }
  teams::TeamOrchestratorMessage record;
  record.created_at = message.created_at;
  record.delivery = message.delivery;
  record.id = message.id;
  record.message = std::string(support::trim_white_space(message.text));
  record.status = teams::TeamOrchestratorMessageStatus::Queued;
  record.target_member_id = message.target_member_id;
  return record;
}

std::optional<ipc::CommandError> orchestrator_message_result_to_command_error(
    const storage::StorageResult<std::optional<teams::TeamRunSummary>>& result) {
  if (result) {
    if (!*result) return errors::agent_record_not_found();
    return std::nullopt;
  }
  switch (result.error().kind) {
    case storage::StorageErrorKind::InvalidInput:
      return errors::agent_invalid_state();
    case storage::StorageErrorKind::Busy:
      return errors::agent_storage_busy();
    default:
      return errors::agent_storage_failed();
  }
}

std::expected<std::string, ipc::CommandError> send_team_orchestrator_message(const core::ApplicationState& state,
                                                                             const SendTeamMessageRequest& request) {
  if (!support::parse_uuid(request.run_id)) return Refused(errors::agent_request_invalid());
  if (!runs::validate_agent_text(request.message, 1)) return Refused(errors::agent_request_invalid());
  if (request.delivery != teams::OrchestratorMessageDelivery::Queued) return Refused(errors::agent_invalid_state());
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.run_id);
  if (!run) return Refused(std::move(run.error()));

  const teams::TeamMember* orchestrator = find_enabled_orchestrator(run->team);
  if (orchestrator == nullptr) return Refused(errors::agent_invalid_state());
  const std::string target_id = request.target_member_id.value_or(orchestrator->id);
  if (!support::parse_uuid(target_id)) return Refused(errors::agent_request_invalid());
  const teams::TeamMember* member = find_enabled_team_member(run->team.members, target_id);
  if (member == nullptr) return Refused(errors::agent_invalid_state());
  auto recipient = choose_recipient(*run, *member, state);
  if (!recipient) return Refused(std::move(recipient.error()));

  auto message = validate_orchestrator_message_text(NewOrchestratorMessage{
      support::new_uuid_text(), target_id, request.message, support::now_rfc3339(), request.delivery});
  if (!message) return Refused(errors::agent_request_invalid());
  const auto appended = update_team_run_orchestrator_messages(database, run->id, member->id, *recipient, *message);
  if (auto failure = orchestrator_message_result_to_command_error(appended)) return Refused(std::move(*failure));

  record_team_event(database, run->id, run->workspace_id, "team.message.sent", "Message queued for agent swarm",
                    {{"message", request.message}});
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

std::expected<std::string, ipc::CommandError> cancel_team_orchestrator_message(
    const core::ApplicationState& state, const CancelTeamMessageRequest& request) {
  if (!support::parse_uuid(request.run_id) || !support::parse_uuid(request.message_id)) {
    return Refused(errors::agent_request_invalid());
  }
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.run_id);
  if (!run) return Refused(std::move(run.error()));
  // Whatever goes wrong from here on, storage included, reads as a message
  // that cannot be cancelled.
  auto cancelled = cancel_queued_orchestrator_message(database, run->id, request.message_id);
  if (!cancelled || !*cancelled) return Refused(errors::agent_invalid_state());
  record_team_event(database, run->id, run->workspace_id, "team.message.cancelled",
                    "Queued agent swarm message cancelled", {{"messageId", request.message_id}});
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

}  // namespace brindlemoor::team_commands
