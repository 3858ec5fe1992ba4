#include "teams/team_validation.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_ids.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "teams/team_texts.hpp"

namespace brindlemoor::teams {
namespace {

using agents::AgentKind;

constexpr std::size_t max_members = 9;
constexpr std::size_t max_team_name_bytes = 80;
constexpr std::size_t max_description_bytes = 2000;
constexpr std::size_t max_workspace_id_bytes = 256;
constexpr std::size_t max_instructions_bytes = 12000;
constexpr std::size_t max_provider_bytes = 120;
constexpr std::uint64_t max_sort_order = 100;

// No C0 or C1 control character (U+0000 to U+001F, U+007F to U+009F) anywhere.
bool has_no_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

bool is_valid_workspace_id(std::string_view id) {
  return !support::trim_white_space(id).empty() && id.size() <= max_workspace_id_bytes && has_no_control_character(id);
}

bool is_within(std::int64_t value, std::uint64_t minimum, std::uint64_t maximum) {
  // Compared unsigned: a negative value fails every bound.
  const auto unsigned_value = static_cast<std::uint64_t>(value);
  return unsigned_value >= minimum && unsigned_value <= maximum;
}

bool is_valid_policy(const TeamPolicy& policy) {
  return is_within(policy.max_concurrent_workers, 1, 4) && is_within(policy.max_revision_rounds, 0, 2) &&
         is_within(policy.max_work_items, 1, 20);
}

bool is_valid_model_identifier(std::string_view model) {
  return agents::is_agent_model(model) && model.find('\0') == std::string_view::npos;
}

bool is_valid_provider_identifier(std::string_view provider) {
  return provider.size() <= max_provider_bytes && !support::trim_white_space(provider).empty() &&
         provider.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// Rules a to h: the member's own fields, whatever its role.
bool has_valid_fields(const TeamMember& member) {
  return is_bounded_text(member.name, 1, max_team_name_bytes) && member.instructions.size() <= max_instructions_bytes &&
         member.instructions.find('\0') == std::string::npos && is_within(member.sort_order, 0, max_sort_order) &&
         (!member.effort || agents::is_agent_effort(*member.effort)) &&
         (!member.model || is_valid_model_identifier(*member.model)) &&
         (!member.provider_id || is_valid_provider_identifier(*member.provider_id));
}

// Rules i to k: what the member's agent and role allow.
bool fits_its_agent(const TeamMember& member) {
  // Gemini, Aider and DeepSeek have no adapter row of their own and cannot join a team.
  const auto& adapter = agents::agent_adapter_manifest_entry(member.agent);
  if (adapter.id.empty()) return false;
  const auto& capabilities = adapter.capabilities;
  if (member.model && !capabilities.model_selection) return false;
  if (member.effort && !capabilities.effort_selection) return false;
  if (!member.skill_ids.empty() && !capabilities.skills) return false;
  if (!member.plugin_ids.empty() && !capabilities.plugins) return false;
  return member.role == TeamMemberRole::Orchestrator || member.role_preset != TeamRolePreset::Orchestrator;
}

bool may_orchestrate(const TeamMember& member) {
  const bool planning_agent = agents::agent_adapter_manifest_entry(member.agent).launch.plans_teams;
  return planning_agent && member.role_preset == TeamRolePreset::Orchestrator;
}

std::expected<void, TeamValidationError> check_members(const std::vector<TeamMember>& members) {
  std::set<std::string_view> seen;
  for (const auto& member : members) {
    if (!support::parse_uuid(member.id)) return std::unexpected(TeamValidationError::InvalidDefinition);
    if (!seen.insert(member.id).second) return std::unexpected(TeamValidationError::DuplicateMemberId);
    if (!has_valid_fields(member)) return std::unexpected(TeamValidationError::InvalidDefinition);
    if (!fits_its_agent(member)) {
      return std::unexpected(member.role == TeamMemberRole::Orchestrator ? TeamValidationError::InvalidOrchestrator
                                                                         : TeamValidationError::InvalidWorker);
    }
  }
  return {};
}

}  // namespace

TeamSummary clone_team_summary(const TeamSummary& team) { return team; }

std::expected<ValidatedTeam, TeamValidationError> validate_team_definition(const TeamSummary& team) {
  using enum TeamValidationError;
  if (team.members.size() < 2) return std::unexpected(InvalidDefinition);
  if (team.members.size() > max_members) return std::unexpected(TooManyMembers);
  const bool description_empty = support::trim_white_space(team.description).empty();
  if (!is_bounded_text(team.name, 1, max_team_name_bytes) ||
      (!description_empty && !is_bounded_text(team.description, 1, max_description_bytes)) ||
      !is_valid_workspace_id(team.workspace_id) || !is_valid_policy(team.policy)) {
    return std::unexpected(InvalidDefinition);
  }
  if (auto members = check_members(team.members); !members) return std::unexpected(members.error());

  const auto is_orchestrator = [](const TeamMember& m) { return m.role == TeamMemberRole::Orchestrator; };
  const auto orchestrators = std::ranges::count_if(team.members, is_orchestrator);
  if (orchestrators == 0) return std::unexpected(NoOrchestrator);
  if (orchestrators > 1) return std::unexpected(MultipleOrchestrators);
  const TeamMember& orchestrator = *std::ranges::find_if(team.members, is_orchestrator);
  if (!orchestrator.enabled) return std::unexpected(OrchestratorDisabled);
  if (!may_orchestrate(orchestrator)) return std::unexpected(InvalidOrchestrator);

  ValidatedTeam validated{clone_team_summary(team), orchestrator.id, {}};
  for (const auto& member : team.members) {
    if (member.enabled && !is_orchestrator(member)) validated.enabled_worker_ids.push_back(member.id);
  }
  if (validated.enabled_worker_ids.empty()) return std::unexpected(NoEnabledWorker);
  return validated;
}

}  // namespace brindlemoor::teams
