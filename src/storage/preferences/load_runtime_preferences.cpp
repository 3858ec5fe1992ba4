#include "storage/preferences/load_runtime_preferences.hpp"

#include <nlohmann/json.hpp>

#include "storage/preferences/effective_preferences.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::storage {

namespace {

nlohmann::json effective_from(const std::optional<std::string>& stored) {
  return effective_runtime_preferences(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

}  // namespace

StorageResult<nlohmann::json> load_runtime_preferences(DatabaseHandle& handle) {
  auto stored = read_runtime_meta(handle, meta_keys::runtime_preferences);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return effective_from(*stored);
}

StorageResult<nlohmann::json> load_runtime_preferences(Connection& connection) {
  auto stored = read_runtime_meta(connection, meta_keys::runtime_preferences);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return effective_from(*stored);
}

}  // namespace brindlemoor::storage
