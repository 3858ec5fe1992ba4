#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::workspaces {

ipc::CommandError workspace_storage_error(const storage::StorageError& error) {
  std::string_view code = ipc::codes::storage_failed;
  if (error.kind == storage::StorageErrorKind::Busy) code = ipc::codes::storage_busy;
  if (error.kind == storage::StorageErrorKind::InvalidInput) code = ipc::codes::invalid_argument;
  return {std::string(code), std::string(errors::storage_sentence)};
}

}  // namespace brindlemoor::workspaces
