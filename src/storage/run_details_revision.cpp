#include "storage/run_details_revision.hpp"

namespace brindlemoor::storage {

StorageResult<void> move_run_details_revision(Connection& connection, std::string_view run_id) {
  auto moved = connection.execute("UPDATE agent_runs SET details_revision = details_revision + 1 WHERE id = ?", run_id);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return {};
}

}  // namespace brindlemoor::storage
