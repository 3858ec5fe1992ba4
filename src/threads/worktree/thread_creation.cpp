#include "threads/worktree/thread_creation.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent_worktrees/run_worktree.hpp"
#include "agent_worktrees/run_worktree_path.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "capabilities/store/capability_store.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_creation_checks.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_folders.hpp"
#include "threads/store/thread_options.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/worktree/thread_worktree.hpp"

namespace brindlemoor::threads {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_bound_capabilities = 64;
constexpr std::string_view thread_target_kind = "thread";

std::unexpected<ipc::CommandError> refuse(ipc::CommandError error) { return std::unexpected(std::move(error)); }

std::size_t count_of(const std::optional<std::vector<std::string>>& ids) { return ids ? ids->size() : 0; }

// The request's own rules, before anything is read.
std::expected<std::string_view, ipc::CommandError> check_thread_request(const CreateWorkspaceThreadRequest& request) {
  const auto provider = thread_provider_name(request.agent);
  if (!provider) return refuse(errors::invalid_argument());
  if (request.provider_id && !agents::agent_adapter_manifest_entry(request.agent).launch.provider_qualified_model) {
    return refuse(errors::invalid_argument());
  }
  if (!validate_thread_provider_id(request.provider_id)) return refuse(errors::invalid_argument());
  if (auto options = validate_thread_agent_options(request.agent, request.model, request.effort); !options) {
    return refuse(std::move(options.error()));
  }
  if (!validate_optional_thread_text(request.title, max_thread_title_bytes)) return refuse(errors::invalid_argument());
  if (count_of(request.skill_ids) > max_bound_capabilities || count_of(request.plugin_ids) > max_bound_capabilities) {
    return refuse(errors::invalid_argument());
  }
  return *provider;
}

std::expected<void, ipc::CommandError> check_thread_folder(const core::ApplicationState& state,
                                                           std::string_view workspace_id,
                                                           const std::optional<std::string>& folder_id) {
  if (!folder_id) return {};
  auto folders = list_workspace_thread_folders(*state.database, workspace_id);
  if (!folders) return refuse(map_thread_storage_error(folders.error()));
  if (std::ranges::none_of(*folders, [&](const ThreadFolder& folder) { return folder.id == *folder_id; })) {
    return refuse(errors::invalid_argument());
  }
  return {};
}

// The new worktree's canonical path, when it lies strictly below the
// canonical worktrees root.
std::optional<fs::path> canonical_worktree_below(const fs::path& worktree, const fs::path& root) {
  std::error_code error;
  const auto canonical_worktree = fs::canonical(worktree, error);
  if (error) return std::nullopt;
  const auto canonical_root = fs::canonical(root, error);
  if (error || canonical_worktree == canonical_root || !git::is_same_or_below(canonical_worktree, canonical_root)) {
    return std::nullopt;
  }
  return canonical_worktree;
}

WorkspaceThread new_thread_record(const CreateWorkspaceThreadRequest& request, std::string id,
                                  const git::WorktreePlan& worktree, const fs::path& canonical_worktree) {
  WorkspaceThread thread;
  thread.id = std::move(id);
  thread.workspace_id = request.workspace_id;
  thread.tab_id = request.tab_id;
  thread.folder_id = request.folder_id;
  thread.provider = request.agent;
  thread.title = request.title.value_or(std::string(default_thread_title));
  thread.model = request.model;
  thread.provider_id = request.provider_id;
  thread.effort = request.effort;
  thread.permission_mode = request.permission_mode;
  thread.status = ThreadStatus::idle;
  thread.worktree_path = support::decode_lossy(canonical_worktree.string());
  thread.branch_name = worktree.branch;
  thread.base_commit = worktree.base_commit;
  thread.created_at = support::now_rfc3339();
  thread.updated_at = thread.created_at;
  return thread;
}

}  // namespace

std::expected<WorkspaceThreadPage, ipc::CommandError> create_workspace_thread(
    const core::ApplicationState& state, const CreateWorkspaceThreadRequest& request) {
  const auto provider = check_thread_request(request);
  if (!provider) return refuse(std::move(provider.error()));
  auto workspace = load_thread_workspace(state, request.workspace_id);
  if (!workspace) return refuse(std::move(workspace.error()));
  if (auto tab = check_thread_tab(workspace->tabs, request.tab_id); !tab) return refuse(std::move(tab.error()));
  if (auto folder = check_thread_folder(state, workspace->id, request.folder_id); !folder) {
    return refuse(std::move(folder.error()));
  }
  // Judged from the stored record: no Git runs for it.
  if (!workspace->is_git_repository || support::trim_white_space(workspace->head_commit).empty()) {
    return refuse(errors::git_required());
  }

  const std::string thread_id = support::new_uuid_text();
  const fs::path worktrees_root = *state.data_dir / "worktrees";
  const auto plan = runs::resolve_run_worktree_path(workspace->id, thread_id, *provider, *state.data_dir, std::nullopt);
  if (!plan) return refuse(errors::worktree_failed());
  const platform::CancelFlag never_raised;
  const fs::path workspace_folder = workspace->path;
  // Until the thread's row is stored a failure, or the next start after a
  // kill, takes back what the journal's notes show was made.
  std::optional<git::JournalledCreation> journal;
  auto worktree = create_thread_worktree(
      workspace_folder, worktrees_root, *plan, never_raised,
      git::journal_worktree_into(journal, *state.database, thread_creation_checks(),
                                 storage::CreationKind::thread_worktree, thread_id, workspace_folder, worktrees_root));
  // Whatever fails before the thread's row names the worktree, the journal's
  // undo is the one clean-up: it takes back what its notes show was made.
  const auto undo = [&] { git::undo_journalled(journal, never_raised); };
  if (!worktree) {
    undo();
    return refuse(std::move(worktree.error()));
  }
  const auto canonical = canonical_worktree_below(worktree->path, worktrees_root);
  if (!canonical) {
    undo();
    return refuse(errors::worktree_failed());
  }
  auto thread = new_thread_record(request, thread_id, *worktree, *canonical);
  if (auto inserted = insert_workspace_thread(*state.database, thread); !inserted) {
    undo();
    return refuse(map_thread_storage_error(inserted.error()));
  }
  const std::vector<std::string> none;
  if (auto bound = capabilities::replace_capability_bindings(*state.database, thread_target_kind, thread.id,
                                                             request.skill_ids.value_or(none),
                                                             request.plugin_ids.value_or(none));
      !bound) {
    // A thread that answers a failure must not show up in later listings;
    // once its row is gone, nothing names the worktree.
    static_cast<void>(delete_workspace_thread(*state.database, thread.id));
    undo();
    return refuse(map_thread_storage_error(bound.error()));
  }
  if (journal) journal->settle();
  return WorkspaceThreadPage{std::move(thread), {}, std::nullopt};
}

}  // namespace brindlemoor::threads
