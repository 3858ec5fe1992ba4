#include "storage/tables/team_definition.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::storage {

const support::RecordReader<TeamDefinition>& record_reader(support::Tag<TeamDefinition>) {
  using R = TeamDefinition;
  static const support::RecordReader<R> reader(
      "TeamDefinition", support::UnknownKeys::ignore,
      {support::field("github", &R::github), support::field("members", &R::members),
       support::field("policy", &R::policy)});
  return reader;
}

nlohmann::json serialize_team_definition(const nlohmann::json& github, const nlohmann::json& members,
                                         const nlohmann::json& policy) {
  return support::write_record<nlohmann::json>(TeamDefinition{.github = github, .members = members, .policy = policy});
}

StorageResult<std::string> encode_json_for_storage(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
}

}  // namespace brindlemoor::storage
