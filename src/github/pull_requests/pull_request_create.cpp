#include "core/integration_errors.hpp"
#include "github/common/integration_workspace.hpp"
#include "github/pull_requests/pull_requests.hpp"
#include "github/repositories/repository_names.hpp"
#include "ipc/agent_errors.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::github {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_title(std::string_view title) {
  return !support::trim_white_space(title).empty() && title.size() <= max_pull_request_title_bytes && !has_nul(title);
}

bool is_body(std::string_view body) { return body.size() <= max_pull_request_body_bytes && !has_nul(body); }

bool is_base(std::string_view base) {
  return !base.empty() && base.size() <= max_pull_request_base_bytes && !has_nul(base);
}

std::optional<std::vector<std::string>> pull_request_arguments(const CreatePullRequestRequest& request) {
  if (!is_title(request.title) || !is_body(request.body)) return std::nullopt;
  if (request.base && !is_base(*request.base)) return std::nullopt;
  std::vector<std::string> arguments = {"pr", "create", "--title", request.title, "--body", request.body};
  if (request.base) arguments.insert(arguments.end(), {"--base", *request.base});
  if (request.draft) arguments.emplace_back("--draft");
  return arguments;
}

// The new pull request in the listing: by the address gh printed when it
// printed one, since an older pull request may carry the same title; by the
// title only when gh printed no address.
std::optional<PullRequestSummary> find_created(std::vector<PullRequestSummary> listed,
                                               const std::optional<std::string>& address, std::string_view title) {
  for (auto& summary : listed) {
    if (address ? summary.url == *address : summary.title == title) return std::move(summary);
  }
  return std::nullopt;
}

}  // namespace

std::expected<nlohmann::ordered_json, ipc::CommandError> create_workspace_pull_request(
    const core::ApplicationState& state, const CreatePullRequestRequest& request) {
  const auto found = require_integration_folder(*state.database, request.workspace_id);
  if (!found) return std::unexpected(found.error());
  const std::filesystem::path& folder = *found;
  const auto failed = std::unexpected(core::integration_operation_failed());
  const auto arguments = pull_request_arguments(request);
  if (!arguments) return failed;
  const auto run = run_github_cli(*arguments, folder, pull_request_create_seconds, platform::CancelFlag{});
  if (!run) return failed;
  const auto address = find_github_url_line(run->standard_output);
  auto listed = github_list_pull_requests(folder);
  if (!listed) return failed;
  const auto created = find_created(std::move(*listed), address, request.title);
  if (!created) return failed;
  return serialize_pull_request_summary(*created);
}

std::expected<nlohmann::ordered_json, ipc::CommandError> list_workspace_pull_requests(
    const core::ApplicationState& state, const WorkspaceRequest& request) {
  auto workspace = require_integration_workspace(*state.database, request.id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  const auto listed = github_list_pull_requests(workspace->path);
  if (!listed) return std::unexpected(core::integration_operation_failed());
  auto out = nlohmann::ordered_json::array();
  for (const auto& summary : *listed) out.push_back(serialize_pull_request_summary(summary));
  return out;
}

std::expected<PullRequestSummary, ipc::CommandError> github_create_pull_request(const std::filesystem::path& folder,
                                                                                std::string_view repository,
                                                                                std::string_view head,
                                                                                std::string_view title,
                                                                                std::string_view body) {
  const auto failed = std::unexpected(ipc::agent_errors::agent_operation_failed());
  const std::vector<std::string> arguments = {"pr",     "create",          "--repo",  std::string(repository),
                                              "--head", std::string(head), "--title", std::string(title),
                                              "--body", std::string(body)};
  // The runner refuses a text holding NUL before `gh` starts: no program
  // argument can carry one whole.
  const auto run = run_github_cli(arguments, folder, pull_request_create_seconds, platform::CancelFlag{}, {},
                                  team_pull_request_output_bytes);
  if (!run) {
    if (run.error() == GitHubSyncFailure::client_missing)
      return std::unexpected(ipc::agent_errors::agent_unavailable());
    return failed;
  }
  // The pull request was opened on `repository`, which need not be the
  // folder's `origin`: it is looked for there.
  auto listed = github_list_pull_requests(folder, repository);
  if (!listed) return failed;
  for (auto& summary : *listed) {
    if (summary.head_ref_name == head) return std::move(summary);
  }
  return failed;
}

}  // namespace brindlemoor::github
