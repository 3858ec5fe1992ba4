#pragma once
// The Git commands against a real database and real repositories: a
// workspace row on a sandbox folder, and calls through the command layer.

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "git/commands.hpp"
#include "git/git_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git::test {

using nlohmann::json;

inline const json git_failed{{"code", "GIT_COMMAND_FAILED"}, {"message", "The Git operation could not be completed."}};
inline const json invalid_git_input{{"code", "INVALID_GIT_INPUT"},
                                    {"message", "The Git operation could not be completed."}};
inline const json not_git_repository{{"code", "NOT_GIT_REPOSITORY"},
                                     {"message", "The Git operation could not be completed."}};
inline const json invalid_request{{"code", "INVALID_ARGUMENT"}, {"message", "The desktop request is invalid."}};
inline const json workspace_missing{{"code", "WORKSPACE_NOT_FOUND"},
                                    {"message", "The selected workspace no longer exists."}};

// Everything of a repository that checkpoint work must leave alone: the
// index file's bytes (read before `status`, which is kept from refreshing
// it), HEAD, the checked-out branch and `git status`.
inline std::string repository_state(const testing::GitSandbox& sandbox, const std::filesystem::path& repo) {
  return sandbox.setup(repo,
                       "export GIT_OPTIONAL_LOCKS=0; (sha1sum .git/index || echo no-index) && "
                       "(git rev-parse HEAD || true) && (git symbolic-ref HEAD || true) && "
                       "git status --porcelain=v1 --untracked-files=all");
}

class GitCommandTest : public ::testing::Test {
 protected:
  GitCommandTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const std::filesystem::path>(data_.path());
    state_->database = opened->database;
    fixture_.manage(state_);
    register_git_commands(fixture_.table());
  }

  // A visible workspace on `folder`, with stale Git facts that only a
  // refresh replaces.
  void store_workspace(const std::filesystem::path& folder, const std::string& id = "w") {
    workspaces::WorkspaceRow row;
    row.id = id;
    row.path = folder.string();
    row.name = id;
    row.branch = "stale";
    row.head_commit = "stale";
    row.dirty_files = 99;
    row.tabs =
        json::parse(R"([{"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",)"
                    R"("terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1"}]}])");
    row.active_tab_id = "tab";
    row.last_opened_at = "2024-05-01T00:00:00.000Z";
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state_->database, row));
  }

  workspaces::WorkspaceSummary stored(const std::string& id = "w") {
    auto summary = workspaces::load_workspace_summary(*state_, id);
    EXPECT_TRUE(summary);
    return summary ? *summary : workspaces::WorkspaceSummary{};
  }

  testing::Reply call(std::string_view command, json request) {
    return fixture_.call_request(command, std::move(request));
  }
  // The answer of a call that must succeed.
  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  static json workspace(const std::string& id = "w") { return {{"workspaceId", id}}; }
  static json failure(const testing::Reply& reply) {
    EXPECT_FALSE(reply.answer.ok) << reply.answer.json;
    return reply.value();
  }
  // The snapshot's shown workspace, after checking the answer succeeded.
  static json shown_workspace(const testing::Reply& reply) {
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.answer.ok ? reply.value()["workspace"] : json();
  }

  testing::GitSandbox sandbox_;
  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::git::test
