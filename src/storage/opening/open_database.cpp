#include "storage/opening/open_database.hpp"

#include "storage/migrations/editor_context_titles.hpp"
#include "storage/migrations/legacy_workspaces.hpp"
#include "storage/migrations/migrations.hpp"
#include "storage/space_and_recovery/free_pages.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/text/time_text.hpp"

#include <sqlite3.h>

#include <system_error>

namespace brindlemoor::storage {
namespace {

constexpr int busy_timeout_ms = 5000;
constexpr int backup_pages_per_step = 100;

constexpr std::string_view opening_pragmas = "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;";

// Pages that removals free go back to the disk in steps (free_pages.hpp):
// the mode takes only on a database without tables yet, an older one keeps
// its own until it is vacuumed in full. Asked only of a database not in that
// mode already: setting it writes the file's first page and syncs it, which
// every start did for nothing.
StorageResult<void> ask_for_incremental_vacuum(Connection& connection) {
  auto pages = read_file_pages(connection);
  if (!pages) return std::unexpected(pages.error());
  if (pages->incremental) return {};
  return connection.execute_batch("PRAGMA auto_vacuum = INCREMENTAL");
}

// Every connection of the program waits this long for a lock another holds.
StorageResult<std::unique_ptr<Connection>> waiting_when_busy(StorageResult<std::unique_ptr<Connection>> connection) {
  if (!connection) return connection;
  if (auto timeout = (*connection)->set_busy_timeout(busy_timeout_ms); !timeout) {
    return std::unexpected(timeout.error());
  }
  return connection;
}

// A complete copy of the open database's main schema into a new file.
StorageResult<void> copy_database(Connection& source, const std::filesystem::path& destination_path) {
  auto destination = Connection::open(destination_path);
  if (!destination) return std::unexpected(destination.error());
  sqlite3* target = (*destination)->raw();
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source.raw(), "main");
  if (backup == nullptr) return std::unexpected((*destination)->last_error(sqlite3_errcode(target)));
  int rc = SQLITE_OK;
  do {
    rc = sqlite3_backup_step(backup, backup_pages_per_step);
  } while (rc == SQLITE_OK);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return std::unexpected(storage_error_from_sqlite(rc, sqlite3_errstr(rc)));
  return {};
}

StorageResult<void> copy_before_project_migration(Connection& connection, const std::filesystem::path& data_folder) {
  auto due = needs_project_migration(connection);
  if (!due) return std::unexpected(due.error());
  if (!*due) return {};
  const auto copy_path = data_folder / pre_project_migration_copy_name;
  std::error_code ignored;
  // An earlier copy is the one taken before the first migration attempt: keep it.
  if (std::filesystem::symlink_status(copy_path, ignored).type() != std::filesystem::file_type::not_found) return {};
  return copy_database(connection, copy_path);
}

}  // namespace

StorageResult<void> recover_interrupted_work(DatabaseHandle& handle, RecoverySteps steps) {
  const std::string now = support::now_rfc3339();
  return with_immediate_transaction(handle, [&now, steps](Connection& connection) -> StorageResult<void> {
    for (RecoveryStep step : steps) {
      if (auto recovered = step(connection, now); !recovered) return std::unexpected(recovered.error());
    }
    return {};
  });
}

StorageResult<std::unique_ptr<Connection>> open_reader(const DatabaseHandle& handle) {
  return waiting_when_busy(Connection::open_to_read(handle.path()));
}

StorageResult<OpenedDatabase> open_database(const std::filesystem::path& data_folder, RecoverySteps recovery) {
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return std::unexpected(StorageError{StorageErrorKind::DirectoryUnavailable, 0, error.message()});

  const auto path = data_folder / database_file_name;
  auto connection = waiting_when_busy(Connection::open(path));
  if (!connection) return std::unexpected(connection.error());
  if (auto vacuum = ask_for_incremental_vacuum(**connection); !vacuum) return std::unexpected(vacuum.error());
  if (auto pragmas = (*connection)->execute_batch(opening_pragmas); !pragmas) return std::unexpected(pragmas.error());
  if (auto copied = copy_before_project_migration(**connection, data_folder); !copied) {
    return std::unexpected(copied.error());
  }
  if (auto migrated = apply_database_migrations(**connection); !migrated) return std::unexpected(migrated.error());

  auto handle = std::make_shared<DatabaseHandle>(path, std::move(*connection));
  if (auto titles = migrate_editor_context_titles(*handle); !titles) return std::unexpected(titles.error());
  if (auto recovered = recover_interrupted_work(*handle, recovery); !recovered) {
    return std::unexpected(recovered.error());
  }

  auto runner = read_runtime_meta(*handle, meta_keys::background_runner_enabled);
  if (!runner) return std::unexpected(runner.error());
  return OpenedDatabase{data_folder, std::move(handle), *runner == std::optional<std::string>("true")};
}

}  // namespace brindlemoor::storage
