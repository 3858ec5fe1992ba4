#pragma once
// The capability commands answer a storage failure with its display text
// ("storage is busy", ...), one plain sentence like every other failure of
// theirs.

#include <expected>
#include <string>
#include <utility>

#include "storage/engine/storage_error.hpp"

namespace brindlemoor::capabilities {

// Success passes through; a storage error becomes its display text.
template <class T>
std::expected<T, std::string> storage_result_to_message(storage::StorageResult<T> result) {
  if (!result) return std::unexpected(std::string(storage::format_storage_error(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace brindlemoor::capabilities
