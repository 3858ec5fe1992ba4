#include "projects/creation/project_creation.hpp"

#include "projects/creation/project_git.hpp"
#include "projects/creation/project_paths.hpp"
#include "projects/creation/workspace_journal.hpp"
#include "projects/project_records.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/workspace_errors.hpp"

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;
using workspaces::ProjectSummary;

namespace {

constexpr std::size_t max_project_name_chars = 80;

struct GitProjectFacts {
  std::filesystem::path root;  // canonical
  std::string default_branch;
};

// The ".git" of a new repository, made here rather than by "git init" so
// that the journal notes it only where this call made it: one that appeared
// meanwhile is Git's to reinitialise, and never the undo's to remove.
std::expected<void, ipc::CommandError> make_git_folder(const std::filesystem::path& folder,
                                                       const CreationJournal& journal) {
  if (::mkdir((folder / ".git").c_str(), 0777) != 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(workspace_errors::project_git_failed());
  }
  return journal.note(storage::CreationStep::repository);
}

// The repository holding `folder`, made there when allowed and missing, with
// its first commit when asked for one. Where Git is to write, the journal
// says so first: a kill then leaves the next start a row naming the folder,
// the ".git" made for it, and the lock files its Git took.
std::expected<GitProjectFacts, ipc::CommandError> prepare_repository(const std::filesystem::path& folder,
                                                                     const CreateProjectRequest& request,
                                                                     const std::string& project_id,
                                                                     const CreationJournal& journal) {
  const auto top_level = git_probe_text(folder, {"rev-parse", "--show-toplevel"});
  if (!top_level && !request.initialize_git) return std::unexpected(workspace_errors::project_requires_git());
  const std::filesystem::path root = top_level ? std::filesystem::path(*top_level) : folder;
  if (!top_level || request.create_initial_commit) {
    if (auto begun = journal.begin({.kind = storage::CreationKind::project_git,
                                    .owner_id = project_id,
                                    .repository = display_path(root),
                                    .path = display_path(folder)});
        !begun) {
      return std::unexpected(std::move(begun.error()));
    }
  }
  if (!top_level) {
    if (auto made = make_git_folder(folder, journal); !made) return std::unexpected(std::move(made.error()));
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

// The project's row, once no project has its folder.
std::expected<void, ipc::CommandError> store_project(storage::DatabaseHandle& database, const ProjectSummary& project) {
  auto existing = workspaces::find_project_by_path(database, project.path);
  if (!existing) return std::unexpected(workspaces::workspace_storage_error(existing.error()));
  if (*existing) return std::unexpected(workspace_errors::project_already_exists());
  if (auto written = upsert_project(database, project); !written) {
    return std::unexpected(workspaces::workspace_storage_error(written.error()));
  }
  return {};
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
  project.id = support::new_uuid_text();
  project.kind = kind;
  project.path = display_path(*folder);
  project.name = std::string(name);
  // What the Git set-up makes is journalled until the project's row names
  // it; a failure before then undoes what the journal noted.
  std::optional<git::JournalledCreation> journalled;
  const CreationJournal journal{*state.database, journalled};
  const platform::CancelFlag never_raised;
  if (kind == "git") {
    auto repository = prepare_repository(*folder, request, project.id, journal);
    if (!repository) {
      git::undo_journalled(journalled, never_raised);
      return std::unexpected(std::move(repository.error()));
    }
    project.repository_path = display_path(repository->root);
    project.default_branch = std::move(repository->default_branch);
  } else {
    project.repository_path = project.path;
  }
  project.created_at = support::now_rfc3339();
  if (auto stored = store_project(*state.database, project); !stored) {
    git::undo_journalled(journalled, never_raised);
    return std::unexpected(std::move(stored.error()));
  }
  if (journalled) journalled->settle();
  return workspaces::load_desktop_snapshot(state, std::nullopt);
}

}  // namespace brindlemoor::projects
