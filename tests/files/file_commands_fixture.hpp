#pragma once
// The files commands bound on a real database with two stored workspaces:
// "w" on the tree's folder and "other" on its sibling.

#include "core/application_state.hpp"
#include "files/commands.hpp"
#include "files/search/search_sessions.hpp"
#include "files/watch/watcher.hpp"
#include "files/workspace/editor_drafts.hpp"
#include "fixtures/command_fixture.hpp"
#include "storage/opening/open_database.hpp"
#include "workspace_tree.hpp"
#include "workspaces/records/workspace_row.hpp"

namespace brindlemoor::files {

class FileCommandsTest : public WorkspaceTree {
 protected:
  FileCommandsTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const std::filesystem::path>(data_.path());
    state_->database = opened->database;
    state_->drafts = std::make_shared<EditorDraftStore>(data_.path());
    state_->searches = std::make_shared<WorkspaceSearchRegistry>();
    state_->watchers = std::make_shared<WorkspaceWatcherRegistry>();
    store_workspace("w", folder());
    store_workspace("other", sibling());
    fixture_.manage(state_);
    register_files_commands(fixture_.table());
  }

  void store_workspace(const std::string& id, const std::filesystem::path& path) {
    workspaces::WorkspaceRow row;
    row.id = id;
    row.path = path.string();
    row.name = id;
    row.last_opened_at = "2024-05-01T00:00:00.000Z";
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state_->database, row));
  }

  testing::Reply call(std::string_view command, nlohmann::json request) {
    return fixture_.call_request(command, std::move(request));
  }

  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::files
