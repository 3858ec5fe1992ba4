#include "storage/migrations/per_row_writes.hpp"

#include <string_view>

namespace brindlemoor::storage {
namespace {

// The run stores move details_revision themselves, once a batch and once a
// trim (see agent_run_store::move_details_revision).
constexpr std::string_view dropped = R"sql(
DROP TRIGGER IF EXISTS run_output_inserted;
DROP TRIGGER IF EXISTS run_output_deleted;
DROP TRIGGER IF EXISTS run_output_updated;
DROP TRIGGER IF EXISTS agent_run_events_inserted;
DROP TRIGGER IF EXISTS agent_run_events_deleted;
DROP TRIGGER IF EXISTS agent_run_events_updated;
DROP INDEX IF EXISTS agent_run_events_run_sequence_idx;
DROP INDEX IF EXISTS workspace_thread_events_thread_sequence_idx;
)sql";

}  // namespace

StorageResult<void> drop_per_row_writes(Connection& connection) { return connection.execute_batch(dropped); }

}  // namespace brindlemoor::storage
