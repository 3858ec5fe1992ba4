#pragma once
// Opening the application's database once at start-up: folder, connection,
// the one-time safety copy, migrations, and the repair of work that an earlier
// process left running.

#include "storage/engine/database.hpp"

#include <filesystem>
#include <memory>

namespace brindlemoor::storage {

inline constexpr std::string_view database_file_name = "brindlemoor.sqlite";
inline constexpr std::string_view pre_project_migration_copy_name = "brindlemoor.pre-project-migration.sqlite";

// What the application state is built around.
struct OpenedDatabase {
  std::filesystem::path data_folder;
  std::shared_ptr<DatabaseHandle> database;
  bool background_runner_enabled = false;
};

StorageResult<OpenedDatabase> open_database(const std::filesystem::path& data_folder);

// A connection of its own to the database behind `handle`, for a reader that
// must not wait for the handle's lock; it sees what was committed.
StorageResult<std::unique_ptr<Connection>> open_reader(const DatabaseHandle& handle);

// Fails or stops the runs, checks, team runs and threads that no process
// drives any more, and recomputes the statuses of their tasks.
StorageResult<void> recover_interrupted_work(DatabaseHandle& handle);

}  // namespace brindlemoor::storage
