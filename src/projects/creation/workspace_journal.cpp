#include "projects/creation/workspace_journal.hpp"

#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

std::expected<void, ipc::CommandError> CreationJournal::begin(storage::CreationEntry entry) const {
  auto begun = git::JournalledCreation::begin(database, std::move(entry));
  if (!begun) return std::unexpected(workspaces::workspace_storage_error(begun.error()));
  row.emplace(std::move(*begun));
  return {};
}

}  // namespace brindlemoor::projects
