#include "github/projects/project_catalog.hpp"

#include "github/common/gh_json.hpp"
#include "github/common/github_host.hpp"
#include "github/repositories/repository_names.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <system_error>

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_login_bytes = 200;
constexpr std::size_t max_project_id_bytes = 200;
constexpr std::size_t max_catalog_text_chars = 200;
constexpr std::uint64_t login_seconds = 30;
constexpr std::uint64_t organisations_seconds = 60;
constexpr std::uint64_t listing_seconds = 120;

std::unexpected<GitHubSyncFailure> unsupported() { return std::unexpected(GitHubSyncFailure::unsupported_response); }

const std::string* member_text(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::string first_chars(std::string_view text) {
  return std::string(support::cut_at_char_count(text, max_catalog_text_chars));
}

std::expected<std::string, GitHubSyncFailure> gh_output(const std::vector<std::string>& arguments,
                                                        const std::filesystem::path& folder, std::uint64_t seconds) {
  auto run = run_github_cli(arguments, folder, seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  return std::move(run->standard_output);
}

// An answer that must stay within 512 KiB: the runner keeps no more than
// that and says when it dropped some.
std::expected<std::string, GitHubSyncFailure> bounded_gh_output(const std::vector<std::string>& arguments,
                                                                const std::filesystem::path& folder,
                                                                std::uint64_t seconds) {
  auto run = run_github_cli(arguments, folder, seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  if (run->truncated || run->standard_output.size() > max_project_answer_bytes) return unsupported();
  return std::move(run->standard_output);
}

std::expected<std::string, GitHubSyncFailure> read_login(const std::filesystem::path& folder) {
  auto output = gh_output({"api", "user", "--jq", ".login"}, folder, login_seconds);
  if (!output) return std::unexpected(output.error());
  auto login = check_github_login_text(support::trim_white_space(*output));
  if (!login) return std::unexpected(GitHubSyncFailure::signed_out);
  return std::move(*login);
}

std::expected<std::vector<std::string>, GitHubSyncFailure> read_owners(const std::filesystem::path& folder,
                                                                       std::string login) {
  auto output = gh_output({"api", "user/orgs", "--paginate", "--jq", ".[] | .login"}, folder, organisations_seconds);
  if (!output) return std::unexpected(output.error());
  std::vector<std::string> owners = {std::move(login)};
  std::string_view rest = *output;
  while (owners.size() < max_catalog_entries) {
    const auto end = rest.find('\n');
    const auto line = check_github_login_text(rest.substr(0, end));
    const bool known = line && std::any_of(owners.begin(), owners.end(), [&](const std::string& owner) {
                         return support::equals_ascii_case_insensitive(owner, *line);
                       });
    if (line && !known) owners.push_back(*line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return owners;
}

std::expected<std::vector<GitHubRepositorySummary>, GitHubSyncFailure> read_repositories(
    const std::filesystem::path& folder, const std::string& owner) {
  auto output =
      gh_output({"repo", "list", owner, "--limit", "100", "--json", "nameWithOwner,url,isPrivate,defaultBranchRef"},
                folder, listing_seconds);
  if (!output) return std::unexpected(output.error());
  const auto list = parse_gh_json(*output);
  if (!list || !list->is_array()) return unsupported();
  std::vector<GitHubRepositorySummary> repositories;
  for (const auto& element : *list) {
    if (repositories.size() == max_catalog_entries) break;
    if (auto repository = parse_repository_entry(element)) repositories.push_back(std::move(*repository));
  }
  return repositories;
}

// Fills the project's Status field from `gh project field-list`.
std::expected<void, GitHubSyncFailure> read_status_field(const std::filesystem::path& folder,
                                                         GitHubProjectSummary& project) {
  auto output = bounded_gh_output(
      {"project", "field-list", std::to_string(project.number), "--owner", project.owner, "--format", "json"}, folder,
      listing_seconds);
  if (!output) return std::unexpected(output.error());
  const auto answer = parse_gh_json(*output);
  if (!answer) return unsupported();
  const nlohmann::json* fields = nullptr;
  if (answer->is_array()) {
    fields = &*answer;
  } else if (answer->is_object() && answer->contains("fields") && (*answer)["fields"].is_array()) {
    fields = &(*answer)["fields"];
  } else {
    return unsupported();
  }
  for (const auto& field : *fields) {
    const std::string* name = field.is_object() ? member_text(field, "name") : nullptr;
    if (name == nullptr || *name != "Status") continue;
    if (const std::string* id = member_text(field, "id")) project.status_field_id = *id;
    const auto options = field.find("options");
    if (options == field.end() || !options->is_array()) return {};
    if (options->size() > max_catalog_entries) return unsupported();
    for (const auto& element : *options) {
      if (auto option = parse_status_option_entry(element)) project.status_options.push_back(std::move(*option));
    }
    return {};
  }
  return {};
}

}  // namespace

std::optional<std::string> check_github_login_text(std::string_view text) {
  if (text.empty() || text.size() > max_login_bytes) return std::nullopt;
  for (const char c : text) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return std::nullopt;
  }
  return std::string(text);
}

std::optional<GitHubRepositorySummary> parse_repository_entry(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const std::string* name_with_owner = member_text(element, "nameWithOwner");
  const std::string* url = member_text(element, "url");
  if (name_with_owner == nullptr || url == nullptr) return std::nullopt;
  GitHubRepositorySummary repository;
  repository.name_with_owner = *name_with_owner;
  repository.url = *url;
  const auto is_private = element.find("isPrivate");
  repository.is_private = is_private != element.end() && is_private->is_boolean() && is_private->get<bool>();
  repository.default_branch = "main";
  if (element.contains("defaultBranch")) {
    if (const std::string* branch = member_text(element, "defaultBranch")) repository.default_branch = *branch;
  } else if (const auto ref = element.find("defaultBranchRef"); ref != element.end() && ref->is_object()) {
    if (const std::string* branch = member_text(*ref, "name")) repository.default_branch = *branch;
  }
  return repository;
}

std::optional<GitHubProjectSummary> parse_project_entry(const nlohmann::json& element, std::string_view owner) {
  if (!element.is_object()) return std::nullopt;
  const std::string* id = member_text(element, "id");
  if (id == nullptr || id->empty() || id->size() > max_project_id_bytes) return std::nullopt;
  const auto number = element.find("number");
  // Integers only: fractions, zero and negatives are no project number, nor
  // is anything past the signed 64-bit range.
  const auto value = number != element.end() ? read_int64(*number) : std::nullopt;
  if (!value || *value < 1) return std::nullopt;
  GitHubProjectSummary project;
  project.id = *id;
  project.number = *value;
  project.owner = std::string(owner);
  if (const std::string* title = member_text(element, "title")) project.title = first_chars(*title);
  const std::string* url = member_text(element, "url");
  project.url = url != nullptr ? *url : std::string(github_https_prefix);
  return project;
}

std::optional<GitHubProjectStatusOption> parse_status_option_entry(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const std::string* id = member_text(element, "id");
  const std::string* name = member_text(element, "name");
  if (id == nullptr || name == nullptr) return std::nullopt;
  return GitHubProjectStatusOption{*id, first_chars(*name)};
}

std::expected<std::vector<GitHubProjectSummary>, GitHubSyncFailure> parse_project_list_output(std::string_view output,
                                                                                              std::string_view owner) {
  if (output.size() > max_project_answer_bytes) return unsupported();
  const auto answer = parse_gh_json(output);
  if (!answer) return unsupported();
  const nlohmann::json* entries = nullptr;
  if (answer->is_array()) {
    entries = &*answer;
  } else if (answer->is_object() && answer->contains("projects") && (*answer)["projects"].is_array()) {
    entries = &(*answer)["projects"];
  } else {
    return unsupported();
  }
  if (entries->size() > max_catalog_entries) return unsupported();
  std::vector<GitHubProjectSummary> projects;
  for (const auto& element : *entries) {
    if (auto project = parse_project_entry(element, owner)) projects.push_back(std::move(*project));
  }
  return projects;
}

std::expected<GitHubProjectCatalog, GitHubSyncFailure> build_project_catalog(
    const std::filesystem::path& folder, const std::optional<std::string>& owner,
    const std::optional<std::string>& repository) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::unexpected(GitHubSyncFailure::workspace_unavailable);
  auto login = read_login(folder);
  if (!login) return std::unexpected(login.error());
  GitHubProjectCatalog catalog;
  auto owners = read_owners(folder, *login);
  if (!owners) return std::unexpected(owners.error());
  catalog.owners = std::move(*owners);
  if (repository) {
    auto normalised = parse_github_remote(*repository);
    if (!normalised) return std::unexpected(normalised.error());
    catalog.repository = std::move(*normalised);
  }

  std::string chosen = *login;
  if (owner) {
    chosen = *owner;
  } else if (catalog.repository) {
    chosen = catalog.repository->substr(0, catalog.repository->find('/'));
  }
  if (!check_github_name(chosen)) return std::unexpected(GitHubSyncFailure::arguments_refused);

  auto repositories = read_repositories(folder, chosen);
  if (!repositories) return std::unexpected(repositories.error());
  catalog.repositories = std::move(*repositories);
  auto project_list = bounded_gh_output({"project", "list", "--owner", chosen, "--limit", "100", "--format", "json"},
                                        folder, listing_seconds);
  if (!project_list) return std::unexpected(project_list.error());
  auto projects = parse_project_list_output(*project_list, chosen);
  if (!projects) return std::unexpected(projects.error());
  catalog.projects = std::move(*projects);
  for (auto& project : catalog.projects) {
    if (auto read = read_status_field(folder, project); !read) return std::unexpected(read.error());
  }
  catalog.scopes_ready = true;
  return catalog;
}

const support::RecordReader<GitHubProjectStatusOption>& record_reader(support::Tag<GitHubProjectStatusOption>) {
  using R = GitHubProjectStatusOption;
  static const support::RecordReader<R> reader("GitHubProjectStatusOption", support::UnknownKeys::ignore,
                                               {support::field("id", &R::id), support::field("name", &R::name)});
  return reader;
}

const support::RecordReader<GitHubProjectSummary>& record_reader(support::Tag<GitHubProjectSummary>) {
  using R = GitHubProjectSummary;
  using support::field;
  static const support::RecordReader<R> reader(
      "GitHubProjectSummary", support::UnknownKeys::ignore,
      {field("id", &R::id), field("number", &R::number), field("owner", &R::owner),
       field("statusFieldId", &R::status_field_id), field("statusOptions", &R::status_options),
       field("title", &R::title), field("url", &R::url)});
  return reader;
}

const support::RecordReader<GitHubRepositorySummary>& record_reader(support::Tag<GitHubRepositorySummary>) {
  using R = GitHubRepositorySummary;
  using support::field;
  static const support::RecordReader<R> reader(
      "GitHubRepositorySummary", support::UnknownKeys::ignore,
      {field("defaultBranch", &R::default_branch), field("isPrivate", &R::is_private),
       field("nameWithOwner", &R::name_with_owner), field("url", &R::url)});
  return reader;
}

const support::RecordReader<GitHubProjectCatalog>& record_reader(support::Tag<GitHubProjectCatalog>) {
  using R = GitHubProjectCatalog;
  using support::field;
  static const support::RecordReader<R> reader(
      "GitHubProjectCatalog", support::UnknownKeys::ignore,
      {field("owners", &R::owners), field("projects", &R::projects), field("repositories", &R::repositories),
       field("repository", &R::repository), field("scopesReady", &R::scopes_ready)});
  return reader;
}

nlohmann::ordered_json serialize_project_catalog(const GitHubProjectCatalog& catalog) {
  return support::write_record<nlohmann::ordered_json>(catalog);
}

}  // namespace brindlemoor::github
