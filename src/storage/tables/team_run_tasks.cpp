#include "storage/tables/team_run_tasks.hpp"

#include <fmt/format.h>

#include <string>

#include "storage/engine/row_loop.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "storage/tables/task_store.hpp"

namespace brindlemoor::storage {
namespace {


}  // namespace

StorageResult<std::vector<runs::AgentTask>> load_team_run_tasks(DatabaseHandle& handle, std::string_view team_run_id) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto tasks = task_store::of_team_run(connection, team_run_id);
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  for (auto& task : *tasks) {
    auto runs = agent_run_store::of_task(connection, task.id);
    if (!runs) return std::unexpected(std::move(runs.error()));
    task.runs = std::move(*runs);
  }
  return tasks;
}

}  // namespace brindlemoor::storage
