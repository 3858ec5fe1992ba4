#include "threads/store/thread_errors.hpp"

namespace brindlemoor::threads {

ipc::CommandError map_thread_storage_error(const storage::StorageError& error) {
  switch (error.kind) {
    case storage::StorageErrorKind::Busy:
      return errors::storage_busy();
    case storage::StorageErrorKind::InvalidInput:
      return errors::invalid_argument();
    default:
      return errors::storage_failed();
  }
}

}  // namespace brindlemoor::threads
