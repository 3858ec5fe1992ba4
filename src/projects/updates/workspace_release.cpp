#include "projects/updates/workspace_release.hpp"

#include "files/search/search_sessions.hpp"
#include "files/watch/watcher.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "repo_index/index_registry.hpp"

namespace brindlemoor::projects {

void release_workspace_work(const core::ApplicationState& state, const std::string& workspace_id) {
  // Without a registry the index answers a failure and stops nothing.
  if (state.repository_indexes) static_cast<void>(repo_index::stop_repository_index(state, workspace_id));
  if (state.watchers) state.watchers->stop_workspace(workspace_id);
  if (state.searches) state.searches->cancel_workspace(workspace_id);
  if (state.language_servers) {
    static_cast<void>(lsp::stop_language_server_sessions(*state.language_servers, workspace_id));
  }
}

}  // namespace brindlemoor::projects
