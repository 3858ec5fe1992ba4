#pragma once
// Opening the application's database once at start-up: folder, connection,
// the one-time safety copy, migrations, and the repair of work that an earlier
// process left running, by the steps its owners hand in.

#include "storage/engine/database.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace brindlemoor::storage {

inline constexpr std::string_view database_file_name = "brindlemoor.sqlite";
inline constexpr std::string_view pre_project_migration_copy_name = "brindlemoor.pre-project-migration.sqlite";

// What the application state is built around.
struct OpenedDatabase {
  std::filesystem::path data_folder;
  std::shared_ptr<DatabaseHandle> database;
  bool background_runner_enabled = false;
};

// One step of that repair: it ends, in its owner's table, the work that no
// process drives any more, as of `now`; the rows it changed.
using RecoveryStep = StorageResult<std::int64_t> (*)(Connection& connection, std::string_view now);
using RecoverySteps = std::span<const RecoveryStep>;

// The database in `data_folder`, migrated, with `recovery` run on it; the
// program's own steps are the application's to give.
StorageResult<OpenedDatabase> open_database(const std::filesystem::path& data_folder, RecoverySteps recovery = {});

// A connection of its own to the database behind `handle`, for a reader that
// must not wait for the handle's lock; it sees what was committed.
StorageResult<std::unique_ptr<Connection>> open_reader(const DatabaseHandle& handle);

// Runs the steps in their order, each at the same current time, all in one
// immediate transaction: a later step sees what an earlier one left.
StorageResult<void> recover_interrupted_work(DatabaseHandle& handle, RecoverySteps steps);

}  // namespace brindlemoor::storage
