#include "github/projects/team_board_github.hpp"

#include "github/common/gh_json.hpp"
#include "github/common/github_host.hpp"
#include "github/projects/project_item_rules.hpp"
#include "github/repositories/repository_names.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/text/utf8.hpp"

#include <charconv>
#include <system_error>

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_label_bytes = 80;
constexpr std::size_t max_issue_title_bytes = 256;
constexpr std::size_t max_issue_body_bytes = 65'536;

using Failure = std::unexpected<GitHubSyncFailure>;

Failure refused_input() { return Failure(GitHubSyncFailure::arguments_refused); }
Failure unsupported_answer() { return Failure(GitHubSyncFailure::unsupported_response); }

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_label(std::string_view label) {
  if (label.empty() || label.size() > max_label_bytes) return false;
  for (const char c : label) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_colour(std::string_view colour) {
  if (colour.size() != 6) return false;
  for (const char c : colour) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool is_item_id(std::string_view id) { return !id.empty() && id.size() <= max_project_item_id_bytes && !contains_nul(id); }

// An https address of the host with nothing but a path.
std::optional<platform::WebUrl> host_url(std::string_view text) {
  auto url = platform::parse_web_url(text);
  if (!url || url->scheme != "https" || url->host != github_host || url->port) return std::nullopt;
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  return url;
}

// The issue number of owner/name/issues/<number>, at least 1.
std::optional<std::int64_t> issue_number_of(const platform::WebUrl& url) {
  if (url.path.size() != 4 || url.path[0].empty() || url.path[1].empty() || url.path[2] != "issues") {
    return std::nullopt;
  }
  const std::string& digits = url.path[3];
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1) return std::nullopt;
  return number;
}

// Runs `gh` and drops its output: the steps whose answer is not read.
std::expected<void, GitHubSyncFailure> run_unread(const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& folder, std::uint64_t seconds) {
  auto run = run_github_cli(arguments, folder, seconds, platform::CancelFlag{});
  if (!run) return Failure(run.error());
  return {};
}

}  // namespace

std::expected<void, GitHubSyncFailure> github_create_label(const std::filesystem::path& folder,
                                                           std::string_view repository, std::string_view label,
                                                           std::string_view colour) {
  if (!is_existing_folder(folder)) return Failure(GitHubSyncFailure::workspace_unavailable);
  const auto owner_name = parse_github_remote(repository);
  if (!owner_name || !is_label(label) || !is_colour(colour)) return refused_input();
  return run_unread(
      {"label", "create", std::string(label), "--repo", *owner_name, "--color", std::string(colour), "--force"}, folder,
      github_label_seconds);
}

std::expected<CreatedIssue, GitHubSyncFailure> github_create_issue(const std::filesystem::path& folder,
                                                                   std::string_view repository, std::string_view title,
                                                                   std::string_view body,
                                                                   const std::vector<std::string>& labels) {
  if (!is_existing_folder(folder)) return Failure(GitHubSyncFailure::workspace_unavailable);
  const auto owner_name = parse_github_remote(repository);
  if (!owner_name) return refused_input();
  if (support::trim_white_space(title).empty() || title.size() > max_issue_title_bytes || contains_nul(title)) {
    return refused_input();
  }
  if (body.size() > max_issue_body_bytes || contains_nul(body)) return refused_input();
  std::string joined;
  for (const auto& label : labels) {
    if (!is_label(label)) return refused_input();
    joined += (joined.empty() ? "" : ",") + label;
  }
  std::vector<std::string> arguments = {"issue",   "create",           "--repo", *owner_name,
                                        "--title", std::string(title), "--body", std::string(body)};
  if (!labels.empty()) arguments.insert(arguments.end(), {"--label", joined});
  auto run = run_github_cli(arguments, folder, github_issue_seconds, platform::CancelFlag{});
  if (!run) return Failure(run.error());
  const auto line = find_github_url_line(run->standard_output);
  if (!line) return unsupported_answer();
  const auto url = host_url(*line);
  const auto number = url ? issue_number_of(*url) : std::nullopt;
  if (!number) return unsupported_answer();
  return CreatedIssue{*line, *number};
}

std::expected<std::string, GitHubSyncFailure> github_add_project_item(const std::filesystem::path& folder,
                                                                      const TeamBoardContext& context,
                                                                      std::string_view issue_url) {
  if (!is_existing_folder(folder)) return Failure(GitHubSyncFailure::workspace_unavailable);
  // A number below 1 would reach `gh` as an option rather than a project.
  if (!host_url(issue_url) || context.project_number < 1) return refused_input();
  auto run = run_github_cli({"project", "item-add", std::to_string(context.project_number), "--owner",
                             context.project_owner, "--url", std::string(issue_url), "--format", "json"},
                            folder, github_project_item_seconds, platform::CancelFlag{});
  if (!run) return Failure(run.error());
  const auto answer = parse_gh_json(run->standard_output);
  if (!answer || !answer->is_object()) return unsupported_answer();
  const auto id = answer->find("id");
  if (id == answer->end() || !id->is_string()) return unsupported_answer();
  const auto text = id->get<std::string>();
  if (!is_item_id(text)) return unsupported_answer();
  return text;
}

std::expected<void, GitHubSyncFailure> github_project_set_item_status(const std::filesystem::path& folder,
                                                                      const TeamBoardContext& context,
                                                                      std::string_view item_id,
                                                                      TeamBoardColumn column) {
  if (!is_existing_folder(folder)) return Failure(GitHubSyncFailure::workspace_unavailable);
  const auto option = context.status_option_ids.find(column);
  if (option == context.status_option_ids.end() || !is_item_id(item_id)) return refused_input();
  return run_unread({"project", "item-edit", "--id", std::string(item_id), "--project-id", context.project_id,
                     "--field-id", context.status_field_id, "--single-select-option-id", option->second},
                    folder, github_item_status_seconds);
}

}  // namespace brindlemoor::github
