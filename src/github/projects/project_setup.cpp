#include "github/projects/project_setup.hpp"

#include "github/common/gh_json.hpp"
#include "support/text/ascii_text.hpp"

#include <fmt/format.h>

#include <system_error>

namespace brindlemoor::github {
namespace {

std::string option_entry(const DefaultStatusOption& row, const GitHubProjectSummary& project) {
  std::string entry = "{";
  for (const auto& existing : project.status_options) {
    if (!support::equals_ascii_case_insensitive(existing.name, row.name)) continue;
    entry += fmt::format("id:{},", graphql_string(existing.id));
    break;
  }
  entry += fmt::format("name:{},color:{},description:{}}}", graphql_string(row.name), row.color,
                       graphql_string(row.description));
  return entry;
}

std::expected<void, GitHubSyncFailure> run_graphql(const std::filesystem::path& folder, std::string_view request) {
  if (auto run = run_github_cli(graphql_arguments(request), folder, project_step_seconds, platform::CancelFlag{});
      !run) {
    return std::unexpected(run.error());
  }
  return {};
}

}  // namespace

std::expected<void, GitHubSyncFailure> apply_default_status_options(const std::filesystem::path& folder,
                                                                    const GitHubProjectSummary& project) {
  if (!project.status_field_id) return std::unexpected(GitHubSyncFailure::unsupported_response);
  std::string entries;
  for (const auto& row : default_status_options) {
    if (!entries.empty()) entries += ",";
    entries += option_entry(row, project);
  }
  return run_graphql(folder,
                     fmt::format("mutation {{ updateProjectV2Field(input:{{fieldId:{},singleSelectOptions:[{}]}}) "
                                 "{{ projectV2Field {{ ... on ProjectV2SingleSelectField {{ id }} }} }} }}",
                                 graphql_string(*project.status_field_id), entries));
}

std::expected<void, GitHubSyncFailure> ensure_board_view(const std::filesystem::path& folder,
                                                         std::string_view project_id) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::unexpected(GitHubSyncFailure::workspace_unavailable);
  if (project_id.empty() || project_id.size() > max_project_node_id_bytes ||
      project_id.find('\0') != std::string_view::npos) {
    return std::unexpected(GitHubSyncFailure::arguments_refused);
  }
  const std::string query = fmt::format(
      "query {{ node(id:{}) {{ ... on ProjectV2 {{ views(first:1) {{ nodes {{ id layout name }} }} }} }} }}",
      graphql_string(project_id));
  auto run = run_github_cli(graphql_arguments(query), folder, project_step_seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  const auto answer = parse_gh_json(run->standard_output);
  static const nlohmann::json::json_pointer first_view("/data/node/views/nodes/0");
  if (!answer || !answer->contains(first_view)) return std::unexpected(GitHubSyncFailure::unsupported_response);
  const nlohmann::json& view = (*answer)[first_view];
  const auto view_id = read_created_project_id(view);
  if (!view_id) return std::unexpected(GitHubSyncFailure::unsupported_response);
  if (view.value("layout", nlohmann::json()) == "BOARD_LAYOUT" && view.value("name", nlohmann::json()) == "Board") {
    return {};
  }
  return run_graphql(folder,
                     fmt::format("mutation {{ updateProjectV2View(input:{{viewId:{},layout:BOARD_LAYOUT,name:{}}}) "
                                 "{{ projectV2View {{ id layout name }} }} }}",
                                 graphql_string(*view_id), graphql_string("Board")));
}

std::optional<std::string> read_created_project_id(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

const GitHubProjectSummary* find_project_by_id(const GitHubProjectCatalog& catalog,
                                               const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& project : catalog.projects) {
    if (project.id == *id) return &project;
  }
  return nullptr;
}

const GitHubProjectSummary* find_project_by_title(const GitHubProjectCatalog& catalog, std::string_view title) {
  const GitHubProjectSummary* chosen = nullptr;
  for (const auto& project : catalog.projects) {
    if (project.title == title && (chosen == nullptr || project.number >= chosen->number)) chosen = &project;
  }
  return chosen;
}

const GitHubProjectSummary* select_created_project(const GitHubProjectCatalog& catalog,
                                                   const std::optional<std::string>& id, std::string_view title) {
  if (const auto* found = find_project_by_id(catalog, id)) return found;
  return find_project_by_title(catalog, title);
}

}  // namespace brindlemoor::github
