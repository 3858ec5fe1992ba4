#include "github/projects/team_board_context.hpp"

#include "ipc/agent_errors.hpp"

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_option_bytes = 200;
constexpr std::size_t column_count = 5;

std::unexpected<ipc::CommandError> invalid_state() { return std::unexpected(ipc::agent_errors::agent_invalid_state()); }

}  // namespace

std::expected<std::map<TeamBoardColumn, std::string>, ipc::CommandError> read_board_column_map(
    const std::map<std::string, std::string>& stored) {
  std::map<TeamBoardColumn, std::string> columns;
  for (const auto& [key, value] : stored) {
    const auto column = workspaces::parse_team_board_column(key);
    if (!column || value.empty() || value.size() > max_option_bytes || value.find('\0') != std::string::npos) {
      return invalid_state();
    }
    columns[*column] = value;
  }
  if (columns.size() != column_count) return invalid_state();
  return columns;
}

std::expected<TeamBoardContext, ipc::CommandError> build_team_board_context(const teams::TeamSummary& team) {
  if (!team.github || !team.github->enabled) return invalid_state();
  const auto& binding = *team.github;
  auto option_ids = read_board_column_map(binding.status_mapping);
  if (!option_ids) return std::unexpected(std::move(option_ids.error()));
  auto option_names = read_board_column_map(binding.status_names);
  if (!option_names) return std::unexpected(std::move(option_names.error()));
  TeamBoardContext context{.project_id = binding.project_id,
                           .project_owner = binding.project_owner,
                           .repository = binding.repository,
                           .status_field_id = binding.status_field_id,
                           .project_number = binding.project_number,
                           .status_option_ids = std::move(*option_ids),
                           .status_option_names = std::move(*option_names),
                           .columns_by_option_name = {}};
  for (const auto& [column, name] : context.status_option_names) {
    context.columns_by_option_name.try_emplace(name, column);
  }
  return context;
}

}  // namespace brindlemoor::github
