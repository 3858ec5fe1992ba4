#pragma once
// What a team's row keeps in `definition_json`: its GitHub link, members and
// policy as one JSON object, and the compact text of that object. The team
// records and their writers belong to the teams subsystem, which sits above
// storage; it hands their JSON forms in here.

#include <string>

#include <nlohmann/json.hpp>

#include "storage/engine/storage_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

// The JSON forms as the team's writers made them, kept whole.
struct TeamDefinition {
  nlohmann::json github;
  nlohmann::json members;
  nlohmann::json policy;
  bool operator==(const TeamDefinition&) const = default;
};
const support::RecordReader<TeamDefinition>& record_reader(support::Tag<TeamDefinition>);

// {"github": github, "members": members, "policy": policy}. `github` is null
// for a team without a link, and the key is kept. Built as a value whose
// objects are sorted by key at every level, so the text does not depend on
// the order in which the writers add keys; the members keep their order.
nlohmann::json serialize_team_definition(const nlohmann::json& github, const nlohmann::json& members,
                                         const nlohmann::json& policy);

// The compact text of a JSON column; DataInvalid carries the writer's error
// (a text that is not UTF-8).
StorageResult<std::string> encode_json_for_storage(const nlohmann::json& value);

}  // namespace brindlemoor::storage
