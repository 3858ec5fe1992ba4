#include "runs/lifecycle/run_attention.hpp"

#include <algorithm>
#include <cstdint>

#include "agent_worktrees/agent_command_checks.hpp"
#include "storage/engine/database.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {

std::expected<std::string, ipc::CommandError> update_agent_run_attention(const core::ApplicationState& state,
                                                                         std::span<const std::string> run_ids,
                                                                         bool unread) {
  if (run_ids.size() > max_attention_run_ids) return std::unexpected(errors::agent_request_invalid());
  if (!std::ranges::all_of(run_ids, [](const std::string& id) { return support::parse_uuid(id).has_value(); })) {
    return std::unexpected(errors::agent_request_invalid());
  }
  if (!state.database) return std::unexpected(errors::agent_operation_failed());
  auto written = storage::with_immediate_transaction(
      *state.database, [&](storage::Connection& connection) -> storage::StorageResult<void> {
        for (const auto& id : run_ids) {
          if (auto updated = storage::agent_run_store::mark_unread(connection, id, unread); !updated) {
            return std::unexpected(std::move(updated.error()));
          }
        }
        return {};
      });
  if (!written) return std::unexpected(agent_storage_error_to_command_error(written.error()));
  return load_agent_snapshot_response(state, std::nullopt);
}

}  // namespace brindlemoor::runs
