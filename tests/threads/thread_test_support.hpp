#pragma once
// Threads against a real database: one visible workspace with a terminal tab
// and an editor tab, threads inserted the way creation stores them, and
// events appended through the real log.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "support/random/uuid.hpp"
#include "thread_commands/commands.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/thread_store.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::threads::test {

using nlohmann::json;

inline constexpr std::string_view workspace_id = "ws";
inline constexpr std::string_view terminal_tab = "6f1c2a58-94d4-4b7e-9a51-0c3e6d2b7f10";
inline constexpr std::string_view editor_tab = "0a9e3b41-5c2d-4e8f-b6a7-1d4c9e2f8b30";

inline json error(std::string_view code, std::string_view message) { return {{"code", code}, {"message", message}}; }
inline const json invalid_argument = error("INVALID_ARGUMENT", "The workspace thread request is invalid.");
inline const json invalid_state =
    error("INVALID_STATE", "The workspace thread is not in a valid state for this operation.");
inline const json not_found = error("NOT_FOUND", "The requested workspace thread no longer exists.");
inline const json storage_failed = error("STORAGE_FAILED", "Persistent workspace thread state could not be updated.");
inline const json storage_busy = error("STORAGE_BUSY", "Persistent state is busy. Try again.");

inline std::string workspace_tabs() {
  return json::array({{{"type", "terminal"},
                       {"activeTerminalId", "t1"},
                       {"id", terminal_tab},
                       {"layout", "grid"},
                       {"name", "Terminals"},
                       {"terminals", json::array()}},
                      {{"type", "editor"},
                       {"id", editor_tab},
                       {"name", "main.rs"},
                       {"relativePath", "main.rs"},
                       {"viewMode", "source"}}})
      .dump();
}

// A thread as creation stores it: idle, created at `created_at`.
inline WorkspaceThread new_thread(std::string id, std::string created_at = "2025-01-01T00:00:00.000Z") {
  WorkspaceThread thread;
  thread.id = std::move(id);
  thread.workspace_id = std::string(workspace_id);
  thread.tab_id = std::string(terminal_tab);
  thread.title = "Fix the build";
  thread.worktree_path = "/data/worktrees/ws/" + thread.id + "/codex";
  thread.branch_name = "brindlemoor/" + thread.id.substr(0, 8) + "/codex";
  thread.base_commit = "0123456789abcdef0123456789abcdef01234567";
  thread.created_at = created_at;
  thread.updated_at = created_at;
  return thread;
}

// Ids that sort by their last digits, for readable tables.
inline std::string thread_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }

class ThreadTest : public ::testing::Test {
 protected:
  ThreadTest() {
    workspaces::test::insert_workspace(
        *state_->database, workspaces::test::StoredRow(std::string(workspace_id)).with_tabs(workspace_tabs()));
    fixture_.manage(state_);
    thread_commands::register_threads_commands(fixture_.table());
  }

  storage::DatabaseHandle& database() { return *state_->database; }

  WorkspaceThread insert(WorkspaceThread thread) {
    auto inserted = insert_workspace_thread(database(), thread);
    EXPECT_TRUE(inserted) << (inserted ? "" : inserted.error().detail);
    return thread;
  }
  WorkspaceThread load(std::string_view id) {
    auto thread = load_workspace_thread(database(), id);
    EXPECT_TRUE(thread && *thread) << id;
    return thread && *thread ? **thread : WorkspaceThread{};
  }

  WorkspaceThreadEvent append(std::string_view thread, CanonicalEventKind kind, std::string occurred_at,
                              json payload = json::object(), std::optional<std::string> role = std::nullopt) {
    WorkspaceThreadEvent event;
    event.id = support::new_uuid_text();
    event.thread_id = std::string(thread);
    event.occurred_at = std::move(occurred_at);
    event.kind = kind;
    event.role = std::move(role);
    event.payload = std::move(payload);
    auto stored = append_workspace_thread_event(database(), event);
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().detail);
    return stored ? *stored : event;
  }

  void run_sql(std::string_view sql) { workspaces::test::run_sql(database(), sql); }

  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }

  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = workspaces::test::open_state(data_);
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::threads::test
