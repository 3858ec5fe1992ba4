#include <filesystem>
#include <string>

#include "files/search/search_sessions.hpp"
#include "files/watch/watcher.hpp"
#include "lsp/sessions/language_server_session.hpp"
#include "projects/projects_test_support.hpp"
#include "repo_index/index_registry.hpp"

namespace brindlemoor::projects::test {
namespace {

// What a removed workspace held, counted in the registries of the whole
// program: indexes, watchers and searches all have a limit of places.
class WorkspaceRelease : public ProjectCommandTest {
 protected:
  WorkspaceRelease() {
    state_->repository_indexes = std::make_shared<repo_index::RepositoryIndexRegistry>();
    state_->watchers = std::make_shared<files::WorkspaceWatcherRegistry>();
    state_->searches = std::make_shared<files::WorkspaceSearchRegistry>();
    state_->language_servers = std::make_shared<lsp::LanguageServerManager>(data_.path() / "language-servers");
  }
  ~WorkspaceRelease() override {
    repo_index::shut_down_repository_indexes(*state_->repository_indexes);
    state_->watchers->stop_all();
    state_->searches->cancel_all();
  }

  // Starts an index, a watcher and a search on the workspace.
  void put_to_work(const std::string& id) {
    auto started = repo_index::start_repository_index(*state_, id);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(files::start_workspace_watcher(*state_, {.workspace_id = id, .debounce_ms = std::nullopt}));
    ASSERT_TRUE(files::start_workspace_search(*state_, {.workspace_id = id, .query = "", .mode = "files"}));
  }

  std::size_t indexes() {
    std::lock_guard lock(state_->repository_indexes->mutex);
    return state_->repository_indexes->indexes.size();
  }
  void expect_nothing_held() {
    EXPECT_EQ(indexes(), 0U);
    EXPECT_EQ(state_->watchers->size(), 0U);
    EXPECT_EQ(state_->searches->size(), 0U);
  }

  std::string add_folder_workspace(const std::string& name) {
    const auto folder = sandbox_.folder(name);
    testing::write_file(folder / "main.ts", "export function " + name + "() { return 1; }\n");
    return answer("phase_five_create_workspace", workspace_request(folder, name))["workspace"]["id"];
  }
};

// Far more workspaces than the index limit come and go in one run; a new
// one still gets its index.
TEST_F(WorkspaceRelease, RemovedWorkspacesGiveBackTheirIndexWatcherAndSearch) {
  for (int i = 0; i < 12; ++i) {
    const auto id = add_folder_workspace("w" + std::to_string(i));
    put_to_work(id);
    answer("phase_five_remove_workspace", {{"workspaceId", id}});
    expect_nothing_held();
  }
  const auto last = add_folder_workspace("last");
  auto started = repo_index::start_repository_index(*state_, last);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["status"], "starting");
}

TEST_F(WorkspaceRelease, RemovedProjectGivesBackWhatEachOfItsWorkspacesHeld) {
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  for (const auto* name : {"One", "Two"})
    answer("phase_five_create_project_workspace", project_workspace_request(notes, name));
  const auto kept = add_folder_workspace("kept");
  put_to_work(kept);
  for (const auto* name : {"One", "Two"}) {
    put_to_work(query_text(std::string("SELECT id FROM workspaces WHERE name = '") + name + "'").value_or(""));
  }
  ASSERT_EQ(indexes(), 3U);

  answer("phase_five_remove_project", {{"projectId", notes["id"]}});
  EXPECT_EQ(indexes(), 1U);
  EXPECT_EQ(state_->watchers->size(), 1U);
  std::lock_guard lock(state_->repository_indexes->mutex);
  EXPECT_TRUE(state_->repository_indexes->indexes.contains(kept));
}

}  // namespace
}  // namespace brindlemoor::projects::test
