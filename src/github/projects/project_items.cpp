#include "github/projects/project_items.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <system_error>

#include "github/common/gh_json.hpp"
#include "github/projects/project_item_rules.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::github {

using nlohmann::json;

namespace {

constexpr std::size_t max_names = 100;
constexpr std::size_t max_item_title_bytes = 1000;
constexpr std::size_t max_body_chars = 65'536;
constexpr std::size_t max_run_id_bytes = 200;
constexpr std::string_view brindlemoor_label = "brindlemoor";

std::optional<std::string> string_member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

TeamBoardColumn column_of_status(std::string_view status,
                                 const std::map<std::string, TeamBoardColumn>& columns_by_option_name) {
  for (const auto& [name, column] : columns_by_option_name) {
    if (support::equals_ascii_case_insensitive(name, status)) return column;
  }
  return TeamBoardColumn::backlog;
}

std::string status_text(const json& element) {
  auto status = string_member(element, "status");
  if (!status) status = string_member(element, "Status");
  return status ? std::string(support::trim_white_space(*status)) : std::string();
}

std::optional<std::string> repository_of(const json& source) {
  const auto found = source.find("repository");
  if (found == source.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_object()) return string_member(*found, "nameWithOwner");
  return std::nullopt;
}

}  // namespace

std::vector<std::string> read_github_name_list(const json& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const auto& element : value) {
    if (names.size() == max_names) break;
    if (element.is_string()) {
      names.push_back(element.get<std::string>());
    } else if (element.is_object()) {
      auto name = string_member(element, "name");
      if (!name) name = string_member(element, "login");
      if (name) names.push_back(std::move(*name));
    }
  }
  return names;
}

std::optional<std::string> read_board_run_id(std::string_view body) {
  const auto marker = body.rfind(run_marker_word);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view rest = body.substr(marker + run_marker_word.size());
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ';' && rest[end] != '>' && support::white_space_length_at(rest, end) == 0) {
    ++end;
  }
  const std::string_view token = support::trim_white_space(rest.substr(0, end));
  if (token.empty() || token.size() > max_run_id_bytes) return std::nullopt;
  return std::string(token);
}

std::optional<FetchedProjectItem> map_github_project_item(
    const json& element, const std::map<std::string, TeamBoardColumn>& columns_by_option_name) {
  if (!element.is_object()) return std::nullopt;
  const auto content = element.find("content");
  const json& source = (content != element.end() && content->is_object()) ? *content : element;
  auto id = string_member(element, "id");
  if (!id) return std::nullopt;
  auto title = string_member(source, "title");
  if (!title) title = string_member(element, "title");
  if (!title) return std::nullopt;
  if (id->size() > max_project_item_id_bytes || title->size() > max_item_title_bytes) return std::nullopt;

  FetchedProjectItem item;
  item.id = std::move(*id);
  item.title = std::move(*title);
  const auto labels = source.find("labels");
  item.labels = read_github_name_list(labels != source.end() ? *labels : element.value("labels", json()));
  if (auto body = string_member(source, "body"))
    item.body = std::string(support::cut_at_char_count(*body, max_body_chars));
  item.repository = repository_of(source);
  item.column = column_of_status(status_text(element), columns_by_option_name);
  const auto assignees = read_github_name_list(source.value("assignees", json()));
  if (!assignees.empty()) item.assignee = assignees.front();
  item.github_updated_at = string_member(source, "updatedAt");
  if (const auto number = source.find("number"); number != source.end()) item.issue_number = read_int64(*number);
  item.run_id = read_board_run_id(item.body);
  if (std::ranges::find(item.labels, brindlemoor_label) != item.labels.end()) {
    item.source = workspaces::TeamBoardItemSource::brindlemoor;
  }
  item.url = string_member(source, "url");
  return item;
}

std::expected<std::vector<FetchedProjectItem>, GitHubSyncFailure> github_list_project_items(
    const std::filesystem::path& folder, const TeamBoardContext& context) {
  if (!is_existing_folder(folder)) return std::unexpected(GitHubSyncFailure::workspace_unavailable);
  // A number below 1 would reach `gh` as an option.
  if (context.project_number < 1) return std::unexpected(GitHubSyncFailure::arguments_refused);
  auto run = run_github_cli({"project", "item-list", std::to_string(context.project_number), "--owner",
                             context.project_owner, "--limit", "200", "--format", "json"},
                            folder, github_item_list_seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  if (run->standard_output.size() > max_item_list_output_bytes) {
    return std::unexpected(GitHubSyncFailure::unsupported_response);
  }
  const auto parsed = parse_gh_json(run->standard_output);
  if (!parsed) return std::unexpected(GitHubSyncFailure::unsupported_response);
  const json* elements = nullptr;
  if (parsed->is_array()) {
    elements = &*parsed;
  } else if (parsed->is_object()) {
    const auto items = parsed->find("items");
    if (items != parsed->end() && items->is_array()) elements = &*items;
  }
  if (elements == nullptr || elements->size() > max_listed_items) {
    return std::unexpected(GitHubSyncFailure::unsupported_response);
  }
  std::vector<FetchedProjectItem> fetched;
  for (const auto& element : *elements) {
    if (auto item = map_github_project_item(element, context.columns_by_option_name))
      fetched.push_back(std::move(*item));
  }
  return fetched;
}

std::expected<void, GitHubSyncFailure> github_delete_project_item(const std::filesystem::path& folder,
                                                                  const TeamBoardContext& context,
                                                                  std::string_view item_id) {
  if (!is_existing_folder(folder)) return std::unexpected(GitHubSyncFailure::workspace_unavailable);
  if (context.project_number < 1 || item_id.empty() || item_id.size() > max_project_item_id_bytes ||
      item_id.find('\0') != std::string_view::npos) {
    return std::unexpected(GitHubSyncFailure::arguments_refused);
  }
  auto run = run_github_cli({"project", "item-delete", std::to_string(context.project_number), "--owner",
                             context.project_owner, "--id", std::string(item_id)},
                            folder, github_item_delete_seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  return {};
}

}  // namespace brindlemoor::github
