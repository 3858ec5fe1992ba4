#include "app/startup/program_database.hpp"

#include "projects/creation/project_creation_checks.hpp"
#include "runs/store/run_creation_checks.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/kilnmark_store.hpp"
#include "storage/tables/task_store.hpp"
#include "storage/tables/team_run_store.hpp"
#include "storage/tables/workspace_thread_store.hpp"
#include "team_commands/execution/team_creation_checks.hpp"
#include "threads/store/thread_creation_checks.hpp"

#include <array>
#include <vector>

namespace brindlemoor::app {
namespace {

// In this order, each at the same current time: the tasks are rolled up from
// their runs as the runs' recovery left them.
constexpr std::array<storage::RecoveryStep, 6> recovery_steps{
    storage::agent_run_store::fail_interrupted,     storage::kilnmark_store::cancel_running_verifications,
    storage::kilnmark_store::cancel_running_checks, storage::task_store::roll_up_open,
    storage::team_run_store::fail_interrupted,      storage::workspace_thread_store::stop_interrupted,
};

}  // namespace

storage::StorageResult<storage::OpenedDatabase> open_program_database(const std::filesystem::path& data_folder) {
  return storage::open_database(data_folder, recovery_steps);
}

storage::CreationDoneChecks program_creation_checks() {
  static const std::vector<storage::CreationDoneCheck> checks = [] {
    std::vector<storage::CreationDoneCheck> all;
    for (const auto owner : {projects::project_creation_checks(), threads::thread_creation_checks(),
                             runs::run_creation_checks(), team_commands::team_creation_checks()}) {
      all.insert(all.end(), owner.begin(), owner.end());
    }
    return all;
  }();
  return checks;
}

}  // namespace brindlemoor::app
