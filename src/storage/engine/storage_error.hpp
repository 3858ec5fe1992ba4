#pragma once
// The six kinds every storage operation fails with. The detail is kept for
// diagnosis only; what a user sees is the kind's fixed text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::storage {

enum class StorageErrorKind {
  Sqlite,                // any SQLite failure that is not busy or locked
  DataInvalid,           // a JSON value could not be encoded, or a stored one decoded
  DirectoryUnavailable,  // the data folder could not be created
  MigrationFailed,       // the commit of the migration transaction failed
  InvalidInput,          // a store refused its values before touching the database
  Busy,                  // busy or locked, or the lock was poisoned
};

struct StorageError {
  StorageErrorKind kind = StorageErrorKind::Sqlite;
  int sqlite_code = 0;  // the extended result code, for Sqlite
  std::string detail;   // internal: never shown, never put into a command error

  static StorageError busy() { return {StorageErrorKind::Busy, 0, {}}; }
  static StorageError invalid_input() { return {StorageErrorKind::InvalidInput, 0, {}}; }
  static StorageError data_invalid(std::string detail) { return {StorageErrorKind::DataInvalid, 0, std::move(detail)}; }
  static StorageError sqlite(int code, std::string detail) {
    return {StorageErrorKind::Sqlite, code, std::move(detail)};
  }
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

// Busy (5) and locked (6), whatever the extended code, are Busy; the rest Sqlite.
StorageError storage_error_from_sqlite(int result_code, std::string detail);

// "storage is unavailable", "storage data is invalid", ...
std::string_view format_storage_error(const StorageError& error);

// The display text of a failed operation that returns no value.
std::optional<std::string> storage_unit_result_to_message(const StorageResult<void>& result);

}  // namespace brindlemoor::storage
