#include "storage/space_and_recovery/refused_writes.hpp"

#include <sqlite3.h>

#include <cstdio>

#include <fmt/format.h>

namespace brindlemoor::storage {

bool is_passing_refusal(const StorageError& error) {
  if (error.kind != StorageErrorKind::Sqlite) return false;
  const int primary = error.sqlite_code & 0xff;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

void log_write_waiting(std::string_view what, const StorageError& error) {
  fmt::print(stderr, "The database refused {} ({}, SQLite code {}); it is tried again until the database takes it.\n",
             what, format_storage_error(error), error.sqlite_code);
}

void log_write_taken_late(std::string_view what, int attempts) {
  fmt::print(stderr, "The database took {} at attempt {}.\n", what, attempts);
}

void log_write_lost(std::string_view what, const StorageError& error) {
  fmt::print(stderr, "The database never took {} ({}, SQLite code {}); it is lost.\n", what,
             format_storage_error(error), error.sqlite_code);
}

}  // namespace brindlemoor::storage
