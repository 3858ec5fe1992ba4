#pragma once
// The read-modify-write cycles of a team run's guidance messages. Each holds
// the database lock from the reread of the run to the write of its whole
// message list, so senders, cancels and deliveries never lose each other's
// changes; every check is made again on the freshly read run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/database.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_orchestrator_messages = 128;

// Appends `message` for the member and the agent run chosen for it, when
// the freshly read run still allows it: the member enabled; a worker's
// running work item carried by that agent run, or the orchestrator of a
// planning run being that agent run; the message queued, addressed to the
// member, with a new id; the agent run active; fewer than 128 messages.
// Returns the run read again after the write; none when the run is gone. A
// refusal is the storage error for invalid input.
storage::StorageResult<std::optional<teams::TeamRunSummary>> update_team_run_orchestrator_messages(
    storage::DatabaseHandle& database, std::string_view run_id, std::string_view member_id,
    std::string_view agent_run_id, const teams::TeamOrchestratorMessage& message);

// Marks the run's queued message `message_id` cancelled, clearing its error.
// False when the run is gone, has no such message or it is no longer queued.
storage::StorageResult<bool> cancel_queued_orchestrator_message(storage::DatabaseHandle& database,
                                                                std::string_view run_id, std::string_view message_id);

// Takes every queued message for the member, in list order, as
// "delivering" and returns copies of them; nothing is written when none is
// waiting. A run that is gone is a storage error.
storage::StorageResult<std::vector<teams::TeamOrchestratorMessage>> claim_queued_guidance(
    storage::DatabaseHandle& database, std::string_view run_id, std::string_view member_id);

// Moves every listed message that is in `from` to `to`: "delivered" stamps
// `deliveredAt`, any other status clears it; `error` replaces the stored
// one. False, and nothing written, when no listed message was in `from`. A
// run that is gone is a storage error.
storage::StorageResult<bool> set_orchestrator_message_status(storage::DatabaseHandle& database, std::string_view run_id,
                                                             const std::vector<std::string>& message_ids,
                                                             teams::TeamOrchestratorMessageStatus from,
                                                             teams::TeamOrchestratorMessageStatus to,
                                                             std::optional<std::string> error);

}  // namespace brindlemoor::team_commands
