#include "storage/engine/unsynced_commits.hpp"

#include <fmt/format.h>

#include "storage/engine/query_value.hpp"

namespace brindlemoor::storage {

namespace {
// SQLite's NORMAL: in WAL mode a commit writes the log without syncing it;
// checkpoints still sync it before they copy it into the file.
constexpr std::int64_t unsynced_level = 1;
}  // namespace

UnsyncedCommits::UnsyncedCommits(Connection& connection) : connection_(connection) {
  auto level = query_int64(connection, "PRAGMA synchronous");
  if (!level || *level <= unsynced_level) return;
  if (!connection.execute_batch(fmt::format("PRAGMA synchronous = {}", unsynced_level))) return;
  level_ = *level;
}

UnsyncedCommits::~UnsyncedCommits() {
  if (level_) static_cast<void>(connection_.execute_batch(fmt::format("PRAGMA synchronous = {}", *level_)));
}

}  // namespace brindlemoor::storage
