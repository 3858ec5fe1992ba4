#include "projects/creation/workspace_names.hpp"

#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace {

constexpr std::size_t max_name_chars = 80;
constexpr std::string_view forbidden_characters = "<>:\"/\\|?*";

}  // namespace

std::expected<std::string, ipc::CommandError> check_workspace_folder_name(std::string_view name) {
  const auto trimmed = support::trim_white_space(name);
  const bool valid = !trimmed.empty() && support::count_chars(trimmed) <= max_name_chars && !trimmed.starts_with('.') &&
                     !trimmed.ends_with('.') && !trimmed.ends_with(' ') &&
                     trimmed.find_first_of(forbidden_characters) == std::string_view::npos &&
                     !workspaces::has_control_character(trimmed);
  if (!valid) return std::unexpected(workspaces::errors::invalid_project_request());
  return std::string(trimmed);
}

}  // namespace brindlemoor::projects
