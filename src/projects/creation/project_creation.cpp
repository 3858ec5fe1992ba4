#include "projects/creation/project_creation.hpp"

#include "projects/creation/project_git.hpp"
#include "projects/creation/project_paths.hpp"
#include "projects/project_records.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;
using workspaces::ProjectSummary;

namespace {

constexpr std::size_t max_project_name_chars = 80;

struct GitProjectFacts {
  std::filesystem::path root;  // canonical
  std::string default_branch;
};

// The repository holding `folder`, made there when allowed and missing, with
// its first commit when asked for one.
std::expected<GitProjectFacts, ipc::CommandError> prepare_repository(const std::filesystem::path& folder,
                                                                     const CreateProjectRequest& request) {
  std::filesystem::path root = folder;
  if (auto top_level = git_probe_text(folder, {"rev-parse", "--show-toplevel"})) {
    root = *top_level;
  } else {
    if (!request.initialize_git) return std::unexpected(workspace_errors::project_requires_git());
    auto init = run_git_probe(folder, {"init", "-b", "main"});
    if (!init) return std::unexpected(std::move(init.error()));
    if (!init->success) return std::unexpected(workspace_errors::project_git_failed());
  }
  auto canonical_root = canonical_path(root);
  if (!canonical_root) return std::unexpected(workspace_errors::project_git_failed());

  if (request.create_initial_commit && !git_probe_text(*canonical_root, {"rev-parse", "--verify", "HEAD"})) {
    auto commit = run_git_probe(*canonical_root, initial_commit_arguments(true));
    if (!commit) return std::unexpected(std::move(commit.error()));
    if (!commit->success) return std::unexpected(workspace_errors::project_git_failed());
  }
  auto branch = git_probe_text(*canonical_root, {"branch", "--show-current"});
  return GitProjectFacts{*canonical_root, branch && !branch->empty() ? *branch : std::string("main")};
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_project(const core::ApplicationState& state,
                                                                             const CreateProjectRequest& request) {
  const std::string kind = request.kind.value_or("git");
  if (kind != "git" && kind != "folder") return std::unexpected(workspace_errors::desktop_request_invalid());

  const auto name = support::trim_white_space(request.name);
  if (name.empty() || support::count_chars(name) > max_project_name_chars) {
    return std::unexpected(workspace_errors::invalid_project_request());
  }
  const auto folder = canonical_directory(request.path);
  if (!folder) return std::unexpected(workspace_errors::project_directory_missing());

  ProjectSummary project;
  project.kind = kind;
  project.path = display_path(*folder);
  project.name = std::string(name);
  if (kind == "git") {
    auto repository = prepare_repository(*folder, request);
    if (!repository) return std::unexpected(std::move(repository.error()));
    project.repository_path = display_path(repository->root);
    project.default_branch = std::move(repository->default_branch);
  } else {
    project.repository_path = project.path;
  }
  project.id = support::new_uuid_text();
  project.created_at = support::now_rfc3339();

  auto existing = workspaces::find_project_by_path(*state.database, project.path);
  if (!existing) return std::unexpected(workspaces::workspace_storage_error(existing.error()));
  if (*existing) return std::unexpected(workspace_errors::project_already_exists());
  if (auto written = upsert_project(*state.database, project); !written) {
    return std::unexpected(workspaces::workspace_storage_error(written.error()));
  }
  return workspaces::load_desktop_snapshot(state, std::nullopt);
}

}  // namespace brindlemoor::projects
