#include "projects/creation/workspace_creation.hpp"

#include "projects/creation/initial_terminals.hpp"
#include "projects/creation/new_workspace.hpp"
#include "projects/creation/project_git.hpp"
#include "projects/creation/project_paths.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;

namespace {

constexpr std::size_t max_workspace_name_chars = 80;
constexpr std::string_view no_repository_branch = "Git not initialized";
constexpr std::string_view no_commits_reason = "No commits";

// The canonical root of the repository holding `folder`, made in the folder
// when allowed and missing; none when there is none and none may be made.
std::expected<std::optional<std::filesystem::path>, ipc::CommandError> find_or_make_repository(
    const std::filesystem::path& folder, bool initialize_git) {
  std::optional<std::filesystem::path> root;
  if (auto top_level = git_probe_text(folder, {"rev-parse", "--show-toplevel"})) {
    root = std::filesystem::path(*top_level);
  } else if (initialize_git) {
    auto init = run_git_probe(folder, {"init", "-b", "main"});
    if (!init) return std::unexpected(std::move(init.error()));
    if (!init->success) return std::unexpected(workspace_errors::workspace_git_failed());
    root = folder;
  }
  if (!root) return std::nullopt;
  auto canonical_root = canonical_path(*root);
  if (!canonical_root) return std::unexpected(workspace_errors::workspace_git_failed());
  return canonical_root;
}

// An empty first commit, only where there is no commit yet and nothing that
// the commit would leave behind unrecorded.
std::expected<void, ipc::CommandError> make_initial_commit(const std::optional<std::filesystem::path>& root) {
  if (!root) return std::unexpected(workspace_errors::workspace_git_failed());
  if (git_probe_text(*root, {"rev-parse", "--verify", "HEAD"})) return {};
  if (auto status = git_probe_text(*root, {"status", "--porcelain=v1"}); status && !status->empty()) {
    return std::unexpected(workspace_errors::initial_commit_requires_clean_tree());
  }
  auto commit = run_git_probe(*root, initial_commit_arguments(false));
  if (!commit) return std::unexpected(std::move(commit.error()));
  if (!commit->success) return std::unexpected(workspace_errors::workspace_git_failed());
  return {};
}

void fill_git_facts(NewWorkspace& workspace, const std::optional<std::filesystem::path>& root) {
  if (!root) {
    workspace.branch = no_repository_branch;
    workspace.head_commit = no_commits_reason;
    return;
  }
  const auto branch = git_probe_text(*root, {"branch", "--show-current"}).value_or("");
  const auto head = git_probe_text(*root, {"rev-parse", "--verify", "--short=12", "HEAD"}).value_or("");
  const auto status = git_probe_text(*root, {"status", "--porcelain=v1"}).value_or("");
  workspace.branch = branch.empty() ? std::string(no_commits_reason) : branch;
  workspace.head_commit = head.empty() ? std::string(no_commits_reason) : head;
  workspace.dirty_files = static_cast<std::int64_t>(count_lines(status));
  workspace.is_git_repository = true;
  workspace.repository_path = display_path(*root);
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_workspace(const core::ApplicationState& state,
                                                                               const CreateWorkspaceRequest& request) {
  auto entries = validate_terminal_selections(request.terminals);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const auto folder = canonical_directory(request.path);
  if (!folder) return std::unexpected(workspace_errors::workspace_directory_missing());
  const auto name = support::trim_white_space(request.name);
  if (name.empty() || support::count_chars(name) > max_workspace_name_chars) {
    return std::unexpected(workspace_errors::invalid_workspace_request());
  }
  if (request.terminals.empty() || request.terminals.size() > max_terminal_selections) {
    return std::unexpected(workspace_errors::invalid_workspace_request());
  }
  auto mode = check_permission_mode(request.permission_mode);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto terminals = build_initial_terminals(request.terminals, *entries, *mode);
  if (!terminals) return std::unexpected(std::move(terminals.error()));

  auto root = find_or_make_repository(*folder, request.initialize_git);
  if (!root) return std::unexpected(std::move(root.error()));
  if (request.create_initial_commit) {
    if (auto committed = make_initial_commit(*root); !committed) return std::unexpected(std::move(committed.error()));
  }
  NewWorkspace values;
  values.folder = *folder;
  values.name = std::string(name);
  values.terminals = std::move(*terminals);
  fill_git_facts(values, *root);
  const auto summary = new_workspace_summary(std::move(values));

  if (auto stored = workspaces::store_workspace_summary(*state.database, summary); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Read back by id rather than sought in the snapshot's list, which holds
  // only the first hundred visible workspaces.
  auto workspace = workspaces::load_visible_workspace(*state.database, summary.id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  start_workspace_if_requested(request.start_workspace, state, workspace->id);
  return workspaces::load_desktop_snapshot(state, workspace->id);
}

}  // namespace brindlemoor::projects
