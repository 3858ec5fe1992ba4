#include "terminals/sessions/terminal_registry.hpp"

#include "support/random/uuid.hpp"
#include "terminals/sessions/terminal_snapshot_json.hpp"
#include "terminals/terminal_session_access.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <future>
#include <thread>

namespace brindlemoor::terminals {
namespace {

TerminalSession& add_session(TerminalRegistry& registry, const std::string& id, const std::string& workspace,
                             TerminalStatus status, std::optional<std::string> output = std::nullopt) {
  TerminalSessionState session;
  session.launch.terminal_id = id;
  session.launch.workspace_id = workspace;
  session.launch.tab_id = "tab";
  session.launch.name = "Terminal " + id;
  session.launch.kind = "claude";
  session.status = status;
  session.pid = 42;
  session.exit_code = 3;
  session.output = output.value_or("output of " + id);
  auto shared = std::make_shared<TerminalSession>(std::move(session));
  registry.replace(id, shared);
  return *shared;
}

TEST(TerminalRegistry, ListsTheWorkspacesThatRunTerminalsOfTheirOwn) {
  TerminalRegistry registry;
  add_session(registry, "a", "global-terminal", TerminalStatus::running);
  add_session(registry, "b", "team-run-preview:7", TerminalStatus::waiting_input);
  add_session(registry, "c", "ws-2", TerminalStatus::running);
  add_session(registry, "d", "ws-1", TerminalStatus::starting);
  add_session(registry, "e", "ws-1", TerminalStatus::running);
  add_session(registry, "f", "ws-3", TerminalStatus::exited);
  add_session(registry, "g", "agent-run:5", TerminalStatus::running);
  add_session(registry, "h", "agent-run-preview:5", TerminalStatus::running);
  EXPECT_EQ(list_running_workspace_ids(registry), (std::vector<std::string>{"team-run-preview:7", "ws-1", "ws-2"}));
}

TEST(TerminalRegistry, SnapshotsCutOutputOnCharacters) {
  TerminalSessionState session;
  session.output = "x\xC3\xA9yz";  // the byte at L - 3 is the second byte of "é"
  EXPECT_EQ(make_terminal_snapshot(session, 3).output, "yz");
  EXPECT_EQ(make_terminal_snapshot(session, 0).output, "");
  EXPECT_EQ(make_terminal_snapshot(session, 100).output, session.output);

  TerminalRegistry registry;
  add_session(registry, "w", "ws-1", TerminalStatus::running);
  add_session(registry, "p", "agent-run-preview:1", TerminalStatus::running, std::string(16'010, 'o'));
  const auto desktop = list_desktop_terminal_snapshots(registry);
  ASSERT_EQ(desktop.size(), 2U);
  EXPECT_EQ(desktop[0].output.size(), 16'000U);  // "p" sorts first
  EXPECT_EQ(desktop[1].output, "");
  EXPECT_EQ(list_terminal_snapshots(registry)[1].output, "output of w");
}

TEST(TerminalRegistry, WritesSnapshotsWithOnlyTheKeysThatHaveValues) {
  TerminalSnapshot plain;
  plain.id = "t";
  plain.workspace_id = "ws";
  plain.tab_id = "tab";
  plain.name = "Shell";
  plain.kind = "custom";
  plain.output = "out";
  EXPECT_EQ(terminal_snapshot_json(plain).dump(),
            R"({"exitCode":null,"id":"t","kind":"custom","name":"Shell","output":"out","pid":null,)"
            R"("status":"starting","tabId":"tab","workspaceId":"ws"})");

  TerminalSnapshot full = plain;
  full.agent_session_id = "s";
  full.codex_update_available = true;
  full.effort = "high";
  full.exit_code = 0;
  full.has_user_input = true;
  full.model = "m";
  full.pid = 9;
  full.profile_id = "codex";
  full.permission_mode = "yolo";
  full.status = TerminalStatus::waiting_input;
  EXPECT_EQ(terminal_snapshot_json(full).dump(),
            R"({"agentSessionId":"s","codexUpdateAvailable":true,"effort":"high","exitCode":0,"hasUserInput":true,)"
            R"("id":"t","kind":"custom","model":"m","name":"Shell","output":"out","pid":9,"profileId":"codex",)"
            R"("permissionMode":"yolo","status":"waiting-input","tabId":"tab","workspaceId":"ws"})");

  TerminalSnapshot preview = plain;
  preview.workspace_id = "agent-run:1";
  const std::vector<TerminalSnapshot> both{plain, preview};
  const auto desktop = serialize_terminal_snapshot(both);
  EXPECT_EQ(desktop[0]["output"], "");
  EXPECT_EQ(desktop[1]["output"], "out");
}

TEST(TerminalRegistry, StoppingKeepsAWorkspaceTerminalAsExitedButDropsTheGlobalOne) {
  TerminalRegistry registry;
  auto& workspace_session = add_session(registry, "w", "ws-1", TerminalStatus::running);
  add_session(registry, "g", "global-terminal", TerminalStatus::running);
  const auto before = workspace_session.change_count();

  ASSERT_TRUE(stop_terminal_session(registry, "w").has_value());
  ASSERT_TRUE(stop_terminal_session(registry, "g").has_value());
  const auto snapshots = list_terminal_snapshots(registry);
  ASSERT_EQ(snapshots.size(), 1U);
  EXPECT_EQ(snapshots[0].id, "w");
  EXPECT_EQ(snapshots[0].status, TerminalStatus::exited);
  EXPECT_FALSE(snapshots[0].exit_code.has_value());
  EXPECT_FALSE(snapshots[0].pid.has_value());
  EXPECT_EQ(snapshots[0].output, "output of w");
  // Whoever waits for the terminal's output is woken to see it ended.
  EXPECT_GT(workspace_session.change_count(), before);

  const auto unknown = stop_terminal_session(registry, "nobody");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), (ipc::CommandError{"TERMINAL_NOT_FOUND", "That terminal session no longer exists."}));
  remove_terminal_session(registry, "nobody");  // succeeds doing nothing
  remove_terminal_session(registry, "w");
  EXPECT_TRUE(list_terminal_snapshots(registry).empty());
}

// A removal that runs while a stop tears the session down (a run's output
// pump ending because its terminal went away) must take the stopped copy the
// stop puts back, not find nothing and leave that copy listed for good.
TEST(TerminalRegistry, ARemovalDuringAStopWaitsForTheStoppedCopyAndRemovesIt) {
  const support::Uuid instance = support::new_uuid_v4();
  const std::vector<std::pair<std::string, std::function<void(TerminalRegistry&)>>> removals{
      {"instance", [&](TerminalRegistry& registry) { remove_terminal_session_instance(registry, "r", instance); }},
      {"any", [](TerminalRegistry& registry) { remove_terminal_session(registry, "r"); }},
  };
  for (const auto& [name, remove] : removals) {
    SCOPED_TRACE(name);
    TerminalRegistry registry;
    auto& session = add_session(registry, "r", "agent-run:9", TerminalStatus::running);
    TerminalSessionTestAccess::locked(session, [&](TerminalSessionState& state) { state.instance_id = instance; });
    std::promise<void> release_teardown;
    ASSERT_TRUE(session.start_thread(
        "test-reader", [ended = release_teardown.get_future()](const std::stop_token&) { ended.wait(); }));

    auto stopping = std::async(std::launch::async, [&] { return stop_terminal_session(registry, "r"); });
    // The stop has the session out and waits for its reader to end.
    while (snapshot_terminal_session(registry, "r").has_value()) std::this_thread::yield();
    auto removing = std::async(std::launch::async, [&] { remove(registry); });
    EXPECT_EQ(removing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    release_teardown.set_value();
    ASSERT_TRUE(stopping.get().has_value());
    removing.get();
    EXPECT_TRUE(list_terminal_snapshots(registry).empty());
  }
}

TEST(TerminalRegistry, StoppingAWorkspaceWaitsForItsDiscoveryAndTakesOnlyItsTerminals) {
  TerminalRegistry registry;
  add_session(registry, "a", "ws-1", TerminalStatus::running);
  add_session(registry, "b", "ws-1", TerminalStatus::running);
  add_session(registry, "c", "ws-2", TerminalStatus::running);
  auto handle = std::make_shared<SessionDiscoveryHandle>();
  registry.discoveries.register_discovery("a", {"codex", "/work", handle});

  std::promise<void> started;
  auto stopping = std::async(std::launch::async, [&] {
    started.set_value();
    stop_workspace_terminals(registry, "ws-1");
  });
  started.get_future().wait();
  // The stop cannot finish while the discovery pass is still running.
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  handle->mark_done();
  stopping.get();
  const auto left = list_terminal_snapshots(registry);
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].id, "c");
}

TEST(TerminalRegistry, ADiscoveryNeverWaitsForItself) {
  auto handle = std::make_shared<SessionDiscoveryHandle>();
  handle->set_runner(std::this_thread::get_id());
  handle->wait_done();  // returns although the pass is not done
  EXPECT_FALSE(handle->is_done());
}

TEST(TerminalRegistry, ShutdownEmptiesTheRegistryAndSignals) {
  TerminalRegistry empty;
  shutdown_all_terminals(empty);
  EXPECT_TRUE(empty.list().empty());
  TerminalRegistry registry;
  add_session(registry, "a", "ws-1", TerminalStatus::running);
  const auto session = registry.find("a");  // as a waiter for its output holds it
  const auto before = session->change_count();
  shutdown_all_terminals(registry);
  EXPECT_TRUE(registry.list().empty());
  EXPECT_GT(session->change_count(), before);
  // Nothing is registered from then on.
  EXPECT_FALSE(registry.replace("b", std::make_shared<TerminalSession>()));
  EXPECT_TRUE(registry.list().empty());
}

TEST(TerminalRegistry, OutputBasesOfSuccessiveStartsNeverOverlap) {
  TerminalRegistry registry;
  EXPECT_EQ(registry.take_output_base(), 0U);
  EXPECT_EQ(registry.take_output_base(), 4'294'967'296U);
  TerminalRegistry last(18'446'744'069'414'584'320U);  // 2^64 - 2^32
  EXPECT_EQ(last.take_output_base(), 18'446'744'069'414'584'320U);
  EXPECT_EQ(last.take_output_base(), 0U);
}

}  // namespace
}  // namespace brindlemoor::terminals
