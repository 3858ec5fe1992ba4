#include "projects/creation/project_workspace_creation.hpp"

#include <system_error>

#include "git/worktrees/worktrees.hpp"
#include "projects/creation/branch_refs.hpp"
#include "projects/creation/initial_terminals.hpp"
#include "projects/creation/new_workspace.hpp"
#include "projects/creation/project_git.hpp"
#include "projects/creation/project_paths.hpp"
#include "projects/creation/workspace_journal.hpp"
#include "projects/creation/workspace_names.hpp"
#include "projects/creation/worktree_listing.hpp"
#include "projects/project_errors.hpp"
#include "projects/project_records.hpp"
#include "projects/workspace_exclusions.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace shared_errors = workspaces::errors;
using workspaces::ProjectSummary;

namespace {

constexpr std::string_view no_commits = "No commits";

// A hidden workspace of this project at the target folder.
struct HiddenWorkspace {
  bool is_git_repository = false;
};

// What every kind of project workspace is made from, once the request passed
// its common checks. The terminals are built before any folder or Git work,
// so that a selection that cannot be served leaves nothing behind.
struct WorkspacePlan {
  const ProjectSummary* project = nullptr;
  std::string name;  // checked, trimmed
  std::vector<workspaces::TerminalProfile> terminals;
};

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> given_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = support::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The rules that all kinds share: the folder name, 1 to 9 terminals, the
// permission mode (INVALID_PROJECT_REQUEST), then the terminals themselves.
std::expected<WorkspacePlan, ipc::CommandError> plan_workspace(const ProjectSummary& project,
                                                               const CreateProjectWorkspaceRequest& request,
                                                               const std::vector<TerminalProfileEntry>& entries) {
  auto name = check_workspace_folder_name(request.name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (request.terminals.empty() || request.terminals.size() > max_terminal_selections) {
    return std::unexpected(shared_errors::invalid_project_request());
  }
  auto mode = check_permission_mode(request.permission_mode);
  if (!mode) return std::unexpected(shared_errors::invalid_project_request());
  auto terminals = build_initial_terminals(request.terminals, entries, *mode);
  if (!terminals) return std::unexpected(std::move(terminals.error()));
  return WorkspacePlan{&project, std::move(*name), std::move(*terminals)};
}

// The Git facts of a worktree folder: its head and its changed files.
void fill_worktree_facts(NewWorkspace& values, const std::filesystem::path& folder) {
  const auto head = git_probe_text(folder, {"rev-parse", "--verify", "--short=12", "HEAD"}).value_or("");
  values.head_commit = head.empty() ? std::string(no_commits) : head;
  const auto status = git_probe_text(folder, {"status", "--porcelain=v1"});
  values.dirty_files = status ? static_cast<std::int64_t>(count_lines(*status)) : 0;
  values.is_git_repository = true;
}

// Values for the summary; the plan's name and terminals move into them.
NewWorkspace plan_values(WorkspacePlan& plan, const std::filesystem::path& folder) {
  NewWorkspace values;
  values.folder = folder;
  values.name = std::move(plan.name);
  values.project_id = plan.project->id;
  values.terminals = std::move(plan.terminals);
  return values;
}

NewWorkspace worktree_values(WorkspacePlan& plan, const std::filesystem::path& folder, std::string branch) {
  NewWorkspace values = plan_values(plan, folder);
  values.branch = std::move(branch);
  values.repository_path = plan.project->repository_path;
  fill_worktree_facts(values, folder);
  return values;
}

std::expected<std::filesystem::path, ipc::CommandError> canonical_or_project_git_failure(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return std::unexpected(shared_errors::project_git_failed());
  return std::move(*canonical);
}

// The requested branch, once Git accepts its name, no ref has it and no
// branch's path blocks it; or the first free generated name.
std::expected<std::string, ipc::CommandError> choose_branch(const std::filesystem::path& repository,
                                                            const WorkspacePlan& plan,
                                                            const std::optional<std::string>& requested) {
  if (requested) {
    // Git refuses a leading "-" too, but it must never reach a command line
    // where it would read as an option.
    if (requested->starts_with('-')) return std::unexpected(errors::invalid_branch_name());
    auto syntax = run_git_probe(repository, {"check-ref-format", "--branch", *requested});
    if (!syntax) return std::unexpected(std::move(syntax.error()));
    if (!syntax->success) return std::unexpected(errors::invalid_branch_name());
    if (names_existing_ref(repository, *requested)) return std::unexpected(errors::branch_already_exists());
    auto collides = branch_path_collides(repository, *requested);
    if (!collides) return std::unexpected(std::move(collides.error()));
    if (*collides) return std::unexpected(errors::branch_already_exists());
    return *requested;
  }
  return free_generated_branch(repository, plan.project->name, plan.name);
}

// The workspace stands even where the repository's exclude file cannot be
// written: the main checkout then only shows the folder as untracked.
void keep_out_of_main_checkout(const std::filesystem::path& repository, const std::filesystem::path& folder) {
  static_cast<void>(exclude_workspace_folder(repository, folder));
}

std::expected<NewWorkspace, ipc::CommandError> create_worktree_workspace(WorkspacePlan plan,
                                                                         const std::optional<std::string>& branch,
                                                                         CreationJournal journal) {
  auto repository = canonical_or_project_git_failure(plan.project->repository_path);
  if (!repository) return std::unexpected(std::move(repository.error()));
  const auto head = git_probe_text(*repository, {"rev-parse", "--verify", "HEAD"});
  if (!head) return std::unexpected(errors::project_requires_commit());
  auto chosen = choose_branch(*repository, plan, branch);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto project_folder = canonical_or_project_git_failure(plan.project->path);
  if (!project_folder) return std::unexpected(std::move(project_folder.error()));
  const auto folder = *project_folder / plan.name;
  if (path_is_taken(folder)) return std::unexpected(errors::workspace_path_exists());

  if (auto begun = journal.begin({.kind = storage::CreationKind::workspace_worktree,
                                  .repository = display_path(*repository),
                                  .path = display_path(folder),
                                  .branch = *chosen,
                                  .base_commit = *head});
      !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  // Step by step, each noted once made, so that an undo never takes a branch
  // or folder that appeared after the checks above.
  auto added =
      git::add_worktree_on_new_branch(*repository, folder, *chosen, *head, journal.noter(), platform::CancelFlag{});
  if (!added) {
    const auto& failure = added.error();
    const bool taken = failure.kind == git::WorktreeError::Kind::io && failure.io == std::errc::file_exists;
    return std::unexpected(taken ? errors::workspace_path_exists() : shared_errors::project_git_failed());
  }
  auto canonical_folder = canonical_path(folder);
  if (!canonical_folder) return std::unexpected(shared_errors::project_git_failed());
  return worktree_values(plan, *canonical_folder, std::move(*chosen));
}

std::expected<NewWorkspace, ipc::CommandError> reopen_worktree_workspace(WorkspacePlan plan,
                                                                         const std::optional<std::string>& branch) {
  auto repository = canonical_or_project_git_failure(plan.project->repository_path);
  if (!repository) return std::unexpected(std::move(repository.error()));
  auto project_folder = canonical_or_project_git_failure(plan.project->path);
  if (!project_folder) return std::unexpected(std::move(project_folder.error()));
  const auto folder = canonical_directory(*project_folder / plan.name);
  if (!folder) return std::unexpected(errors::reopen_path_missing());

  auto listing = run_git_probe(*repository, {"worktree", "list", "--porcelain"});
  if (!listing) return std::unexpected(std::move(listing.error()));
  const auto worktree = find_worktree_branch(listing->standard_output, *folder);
  if (!worktree) {
    const auto top_level = git_probe_text(*folder, {"rev-parse", "--show-toplevel"});
    const auto top_folder = top_level ? canonical_path(*top_level) : std::nullopt;
    if (top_folder && *top_folder != *repository) return std::unexpected(errors::reopen_repository_mismatch());
    return std::unexpected(errors::reopen_not_registered());
  }
  // A registered worktree on a detached HEAD is still this project's: it is
  // reopened, its branch shown as a repository without a branch name is.
  const std::string worktree_branch = worktree->branch.value_or(std::string(no_commits));
  if (branch && *branch != worktree_branch) return std::unexpected(errors::reopen_branch_mismatch());
  return worktree_values(plan, *folder, worktree_branch);
}

std::expected<NewWorkspace, ipc::CommandError> create_folder_workspace(WorkspacePlan plan, bool reopen,
                                                                       CreationJournal journal) {
  auto project_folder = canonical_path(plan.project->path);
  if (!project_folder) return std::unexpected(shared_errors::project_git_failed());
  const auto folder = *project_folder / plan.name;
  if (reopen) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::unexpected(errors::reopen_path_missing());
  } else {
    // Only a folder that this call made is noted: a start after a kill, or
    // the undo of a failure, takes only a noted folder away, and only empty.
    if (path_is_taken(folder)) return std::unexpected(errors::workspace_path_exists());
    if (auto begun = journal.begin({.kind = storage::CreationKind::workspace_folder, .path = display_path(folder)});
        !begun) {
      return std::unexpected(std::move(begun.error()));
    }
    std::error_code error;
    const bool created = std::filesystem::create_directory(folder, error);
    if (!created && (!error || error == std::errc::file_exists)) {
      return std::unexpected(errors::workspace_path_exists());
    }
    if (error) return std::unexpected(shared_errors::project_directory_missing());
    if (auto noted = journal.note(storage::CreationStep::folder); !noted) return std::unexpected(noted.error());
  }
  const auto canonical_folder = canonical_path(folder);
  if (!canonical_folder) return std::unexpected(shared_errors::project_directory_missing());
  // A link in the folder's place must not lead the workspace out of the project.
  if (canonical_folder->parent_path() != *project_folder) {
    return std::unexpected(shared_errors::invalid_project_request());
  }
  return plan_values(plan, *canonical_folder);
}

// A hidden workspace of the project at the request's folder, when the folder
// exists; any other row at that folder is no workspace to reopen.
std::expected<std::optional<HiddenWorkspace>, ipc::CommandError> find_hidden_workspace(storage::DatabaseHandle& handle,
                                                                                       const ProjectSummary& project,
                                                                                       std::string_view name) {
  const auto folder = canonical_path(std::filesystem::path(project.path) / support::trim_white_space(name));
  if (!folder) return std::nullopt;
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(workspaces::workspace_storage_error(db.error()));
  auto facts = storage::workspace_store::facts_at_path(db->connection(), display_path(*folder));
  if (!facts) return std::unexpected(workspaces::workspace_storage_error(facts.error()));
  if (!*facts) return std::nullopt;
  if ((*facts)->is_visible || (*facts)->project_id != project.id) return std::nullopt;
  return HiddenWorkspace{(*facts)->is_git_repository};
}

std::expected<NewWorkspace, ipc::CommandError> make_workspace(const ProjectSummary& project,
                                                              const CreateProjectWorkspaceRequest& request,
                                                              const std::vector<TerminalProfileEntry>& entries,
                                                              const std::optional<HiddenWorkspace>& hidden,
                                                              CreationJournal journal) {
  const std::string kind = request.kind.value_or(project.kind == "folder" ? "folder" : "worktree");
  const auto branch = given_text(request.branch);
  if (kind == "worktree") {
    if (hidden && !hidden->is_git_repository) return std::unexpected(errors::workspace_kind_mismatch());
    if (project.kind == "folder") return std::unexpected(errors::project_without_git());
    auto plan = plan_workspace(project, request, entries);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return hidden ? reopen_worktree_workspace(std::move(*plan), branch)
                  : create_worktree_workspace(std::move(*plan), branch, journal);
  }
  if (kind == "folder") {
    if (hidden && hidden->is_git_repository) return std::unexpected(errors::workspace_kind_mismatch());
    if (branch) return std::unexpected(shared_errors::desktop_request_invalid());
    auto plan = plan_workspace(project, request, entries);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return create_folder_workspace(std::move(*plan), hidden.has_value(), journal);
  }
  return std::unexpected(shared_errors::desktop_request_invalid());
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_project_workspace(
    const core::ApplicationState& state, const CreateProjectWorkspaceRequest& request) {
  auto entries = validate_terminal_selections(request.terminals);
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto project = require_project(*state.database, request.project_id);
  if (!project) return std::unexpected(std::move(project.error()));
  auto hidden = find_hidden_workspace(*state.database, *project, request.name);
  if (!hidden) return std::unexpected(std::move(hidden.error()));

  // Whatever the creation makes is journalled until the workspace's row
  // names it; a failure before then undoes what the journal noted.
  std::optional<git::JournalledCreation> journalled;
  const platform::CancelFlag never_raised;
  auto values = make_workspace(*project, request, *entries, *hidden, CreationJournal{*state.database, journalled});
  if (!values) {
    git::undo_journalled(journalled, never_raised);
    return std::unexpected(std::move(values.error()));
  }
  // Only a worktree's folder lies in the repository it was made from.
  const auto excluded_from = values->repository_path;
  const auto folder = values->folder;
  const auto summary = new_workspace_summary(std::move(*values));
  if (auto stored = workspaces::store_workspace_summary(*state.database, summary); !stored) {
    git::undo_journalled(journalled, never_raised);
    return std::unexpected(std::move(stored.error()));
  }
  if (journalled) journalled->settle();
  // After the row, which names the line: a creation taken back leaves no
  // line behind, and one cut short before it gets its line when reopened.
  if (excluded_from) keep_out_of_main_checkout(*excluded_from, folder);
  // Found again by the folder it was stored under, without the cap of the
  // snapshot's list of visible workspaces.
  auto workspace = read_back_visible_workspace_at(*state.database, summary.path);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  start_workspace_if_requested(request.start_workspace, state, workspace->id);
  return workspaces::load_desktop_snapshot(state, workspace->id);
}

}  // namespace brindlemoor::projects
