#include "storage/team_definition.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::storage {

nlohmann::json serialize_team_definition(const nlohmann::json& github, const nlohmann::json& members,
                                         const nlohmann::json& policy) {
  nlohmann::json definition = nlohmann::json::object();
  definition["github"] = github;
  definition["members"] = members;
  definition["policy"] = policy;
  return definition;
}

StorageResult<std::string> encode_json_for_storage(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
}

}  // namespace brindlemoor::storage
