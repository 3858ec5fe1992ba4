#pragma once
// The role a member plays in a team and the preset its instructions start
// from, as a team definition names them.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/json/tag.hpp"

namespace brindlemoor::teams {

enum class TeamMemberRole : std::uint8_t { Orchestrator, Worker };

enum class TeamRolePreset : std::uint8_t {
  Orchestrator,
  Generalist,
  Frontend,
  Backend,
  Fullstack,
  TestEngineer,
  Debugger,
  Documentation,
  Custom,
};

inline constexpr std::array<std::string_view, 2> team_member_role_names{"orchestrator", "worker"};
inline constexpr std::array<std::string_view, 9> team_role_preset_names{
    "orchestrator",  "generalist", "frontend",      "backend", "fullstack",
    "test-engineer", "debugger",   "documentation", "custom"};

constexpr std::span<const std::string_view> enum_names(support::Tag<TeamMemberRole>) { return team_member_role_names; }
constexpr std::span<const std::string_view> enum_names(support::Tag<TeamRolePreset>) { return team_role_preset_names; }

// The name as a string, or an object whose only key is the name with null;
// any other name is refused with the accepted ones listed.
std::expected<TeamMemberRole, std::string> deserialize_team_member_role(const nlohmann::json& value);
std::expected<TeamRolePreset, std::string> deserialize_team_role_preset(const nlohmann::json& value);

}  // namespace brindlemoor::teams
