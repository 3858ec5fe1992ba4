#pragma once
// The turn boundary at which guidance the user queued for a team agent is
// handed over as a continuation of the same agent run. No guidance can be
// queued yet, so nothing is ever delivered and the caller keeps its turn.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "records/run_records.hpp"
#include "workspaces/workspace_summary.hpp"

namespace brindlemoor::team_commands {

// The agent turn that has just ended, and whom it works for.
struct EndedAgentTurn {
  const runs::AgentRun& run;
  const runs::AgentTask& task;
  std::string_view member_id;
  std::string_view team_run_id;
  const workspaces::WorkspaceSummary& workspace;
  const std::optional<nlohmann::json>& output_schema;  // the plan schema for the orchestrator; none for a worker
  bool orchestrator = false;
};

// The run after a completed continuation, and the sequence of its newest
// output chunk before it (0 when it had none), so that only the
// continuation's output is read.
struct ContinuedTurn {
  runs::AgentRun run;
  std::int64_t mark = 0;
};

enum class GuidanceFailure : std::uint8_t { Storage };

// None: nothing was delivered and the ended turn stands.
std::expected<std::optional<ContinuedTurn>, GuidanceFailure> deliver_queued_guidance(
    const core::ApplicationState& state, const EndedAgentTurn& turn);

}  // namespace brindlemoor::team_commands
