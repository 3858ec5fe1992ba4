#include "projects/creation/workspace_journal.hpp"

#include "projects/creation/project_creation_checks.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

std::expected<void, ipc::CommandError> CreationJournal::begin(storage::CreationEntry entry) const {
  auto begun = git::JournalledCreation::begin(database, project_creation_checks(), std::move(entry));
  if (!begun) return std::unexpected(workspaces::workspace_storage_error(begun.error()));
  row.emplace(std::move(*begun));
  return {};
}

std::expected<void, ipc::CommandError> CreationJournal::note(storage::CreationStep step) const {
  if (!row) return {};
  if (auto noted = row->note(step); !noted) return std::unexpected(workspaces::workspace_storage_error(noted.error()));
  return {};
}

std::function<bool(storage::CreationStep)> CreationJournal::noter() const {
  return [journal = *this](storage::CreationStep step) { return journal.note(step).has_value(); };
}

}  // namespace brindlemoor::projects
