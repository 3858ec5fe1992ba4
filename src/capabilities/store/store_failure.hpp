#pragma once
// A failed storage step of a capability store, passed on as the store's own
// failure with the storage error unchanged.

#include <expected>
#include <utility>

#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

template <class T>
std::unexpected<storage::StorageError> store_failure(storage::StorageResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

}  // namespace brindlemoor::capabilities
