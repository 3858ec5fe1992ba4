#include "teams/team_member_roles.hpp"

#include "support/json/json_reader.hpp"

namespace brindlemoor::teams {

std::expected<TeamMemberRole, std::string> deserialize_team_member_role(const nlohmann::json& value) {
  return support::read_enum<TeamMemberRole>(value);
}

std::expected<TeamRolePreset, std::string> deserialize_team_role_preset(const nlohmann::json& value) {
  return support::read_enum<TeamRolePreset>(value);
}

}  // namespace brindlemoor::teams
