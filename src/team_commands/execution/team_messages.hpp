#pragma once
// Guidance the user queues for one agent of a working team run: the
// orchestrator while it plans, or a worker while it works on an item. A
// message is never pushed into a running agent; it waits in the run's list
// until the agent's turn ends, and a queued message can be cancelled.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "support/json/json_reader.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

struct SendTeamMessageRequest {
  teams::OrchestratorMessageDelivery delivery = teams::OrchestratorMessageDelivery::Queued;
  std::string message;
  std::string run_id;
  std::optional<std::string> target_member_id;  // none: the team's orchestrator
  bool operator==(const SendTeamMessageRequest&) const = default;
};
const support::RecordReader<SendTeamMessageRequest>& record_reader(support::Tag<SendTeamMessageRequest>);

struct CancelTeamMessageRequest {
  std::string message_id;
  std::string run_id;
  bool operator==(const CancelTeamMessageRequest&) const = default;
};
const support::RecordReader<CancelTeamMessageRequest>& record_reader(support::Tag<CancelTeamMessageRequest>);

// The agent runs that carry the member's running work items and are still
// queued, preparing or running, in work-item order, then stably by status:
// running first, then preparing, then queued. Runs that do not load are
// skipped.
std::vector<runs::AgentRun> collect_active_worker_agent_runs(const teams::TeamRunSummary& run,
                                                             const teams::TeamMember& member,
                                                             const core::ApplicationState& state);

// The run's orchestrator agent run while it exists and is active; a storage
// failure counts as none.
std::optional<std::string> active_orchestrator_agent_run_id(const teams::TeamRunSummary& run,
                                                            const core::ApplicationState& state);

// A message about to be queued, before it is checked.
struct NewOrchestratorMessage {
  std::string id;
  std::optional<std::string> target_member_id;
  std::string text;
  std::string created_at;
  teams::OrchestratorMessageDelivery delivery = teams::OrchestratorMessageDelivery::Queued;
};

enum class MessageCheckFailure : std::uint8_t { Identifier, Text, CreatedAt };

// Id and target 1..128 bytes of ASCII letters, digits, ".", "_" and "-";
// the text 1..20000 bytes trimmed without control bytes but tab, line feed
// and carriage return; the creation time 1..64 bytes of RFC 3339. The record
// holds the trimmed text, status "queued" and no delivery time or error.
std::expected<teams::TeamOrchestratorMessage, MessageCheckFailure> validate_orchestrator_message_text(
    const NewOrchestratorMessage& message);

// The send command's reading of the locked append: a refusal is
// INVALID_STATE, a busy store STORAGE_BUSY, any other failure
// STORAGE_FAILED, a vanished run NOT_FOUND; none when the append succeeded.
std::optional<ipc::CommandError> orchestrator_message_result_to_command_error(
    const storage::StorageResult<std::optional<teams::TeamRunSummary>>& result);

// Both answer with the desktop snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> send_team_orchestrator_message(const core::ApplicationState& state,
                                                                             const SendTeamMessageRequest& request);
std::expected<std::string, ipc::CommandError> cancel_team_orchestrator_message(const core::ApplicationState& state,
                                                                               const CancelTeamMessageRequest& request);

}  // namespace brindlemoor::team_commands
