#include "team_commands/execution/orchestrator_message_store.hpp"

#include <algorithm>

#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "storage/tables/team_run_store.hpp"
#include "support/text/time_text.hpp"
#include "team_commands/execution/team_members.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {
namespace {

using storage::StorageError;
using storage::StorageResult;
using teams::TeamOrchestratorMessage;
using teams::TeamOrchestratorMessageStatus;

StorageResult<void> write_messages(storage::Connection& connection, std::string_view run_id,
                                   const std::vector<TeamOrchestratorMessage>& messages) {
  auto text = teams::serialize_orchestrator_messages_json(messages);
  if (!text) return std::unexpected(std::move(text.error()));
  auto written =
      storage::team_run_store::write_orchestrator_messages(connection, run_id, *text, support::now_rfc3339());
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// The run as stored now; a run that is gone is a storage error here.
StorageResult<teams::TeamRunSummary> reload_existing(storage::Connection& connection, std::string_view run_id) {
  auto run = teams::load_team_run_by_id(connection, run_id);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!*run) return std::unexpected(StorageError::invalid_input());
  return std::move(**run);
}

bool carries_running_item(const teams::TeamRunSummary& run, std::string_view member_id, std::string_view agent_run_id) {
  return std::ranges::any_of(run.work_items, [&](const teams::TeamWorkItemSummary& item) {
    return item.assignee_member_id == member_id && item.agent_run_id == agent_run_id &&
           item.status == teams::TeamWorkItemStatus::Running;
  });
}

// Whether the freshly read run still takes the message for this recipient.
StorageResult<bool> may_append(storage::Connection& connection, const teams::TeamRunSummary& run,
                               std::string_view member_id, std::string_view agent_run_id,
                               const TeamOrchestratorMessage& message) {
  const teams::TeamMember* member = find_enabled_team_member(run.team.members, member_id);
  if (member == nullptr) return false;
  if (member->role == teams::TeamMemberRole::Worker) {
    if (!carries_running_item(run, member_id, agent_run_id)) return false;
  } else if (run.status != teams::TeamRunStatus::Planning || run.orchestrator_agent_run_id != agent_run_id) {
    return false;
  }
  if (message.target_member_id != member_id || message.status != TeamOrchestratorMessageStatus::Queued) return false;
  auto agent_run = runs::load_agent_run_record(connection, agent_run_id);
  if (!agent_run) return std::unexpected(std::move(agent_run.error()));
  if (!*agent_run) return false;
  return message.delivery == teams::TeamMessageDelivery::Queued && runs::is_live_run_status((*agent_run)->status) &&
         run.orchestrator_messages.size() < max_orchestrator_messages &&
         std::ranges::none_of(run.orchestrator_messages, [&](const auto& m) { return m.id == message.id; });
}

}  // namespace

StorageResult<std::optional<teams::TeamRunSummary>> update_team_run_orchestrator_messages(
    storage::DatabaseHandle& database, std::string_view run_id, std::string_view member_id,
    std::string_view agent_run_id, const TeamOrchestratorMessage& message) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto loaded = teams::load_team_run_by_id(connection, run_id);
  if (!loaded || !*loaded) return loaded;
  teams::TeamRunSummary& run = **loaded;
  auto allowed = may_append(connection, run, member_id, agent_run_id, message);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return std::unexpected(StorageError::invalid_input());
  run.orchestrator_messages.push_back(message);
  if (auto written = write_messages(connection, run_id, run.orchestrator_messages); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return teams::load_team_run_by_id(connection, run_id);
}

StorageResult<bool> cancel_queued_orchestrator_message(storage::DatabaseHandle& database, std::string_view run_id,
                                                       std::string_view message_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto loaded = teams::load_team_run_by_id(connection, run_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return false;
  auto& messages = (*loaded)->orchestrator_messages;
  const auto found = std::ranges::find(messages, message_id, &TeamOrchestratorMessage::id);
  if (found == messages.end() || found->delivery != teams::TeamMessageDelivery::Queued ||
      found->status != TeamOrchestratorMessageStatus::Queued) {
    return false;
  }
  found->status = TeamOrchestratorMessageStatus::Cancelled;
  found->error.reset();
  if (auto written = write_messages(connection, run_id, messages); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

StorageResult<std::vector<TeamOrchestratorMessage>> claim_queued_guidance(storage::DatabaseHandle& database,
                                                                          std::string_view run_id,
                                                                          std::string_view member_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto run = reload_existing(connection, run_id);
  if (!run) return std::unexpected(std::move(run.error()));
  std::vector<TeamOrchestratorMessage> claimed;
  for (auto& message : run->orchestrator_messages) {
    if (message.delivery != teams::TeamMessageDelivery::Queued ||
        message.status != TeamOrchestratorMessageStatus::Queued || message.target_member_id != member_id) {
      continue;
    }
    message.status = TeamOrchestratorMessageStatus::Delivering;
    message.error.reset();
    claimed.push_back(message);
  }
  if (claimed.empty()) return claimed;
  if (auto written = write_messages(connection, run_id, run->orchestrator_messages); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return claimed;
}

StorageResult<bool> set_orchestrator_message_status(storage::DatabaseHandle& database, std::string_view run_id,
                                                    const std::vector<std::string>& message_ids,
                                                    TeamOrchestratorMessageStatus from,
                                                    TeamOrchestratorMessageStatus to,
                                                    std::optional<std::string> error) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto run = reload_existing(connection, run_id);
  if (!run) return std::unexpected(std::move(run.error()));
  const std::string now = support::now_rfc3339();
  bool changed = false;
  for (auto& message : run->orchestrator_messages) {
    if (message.status != from || std::ranges::find(message_ids, message.id) == message_ids.end()) continue;
    message.status = to;
    message.delivered_at =
        to == TeamOrchestratorMessageStatus::Delivered ? std::optional(now) : std::optional<std::string>();
    message.error = error;
    changed = true;
  }
  if (!changed) return false;
  if (auto written = write_messages(connection, run_id, run->orchestrator_messages); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

}  // namespace brindlemoor::team_commands
