#include "terminals/sessions/terminal_service.hpp"

#include "fixtures/temp_dir.hpp"
#include "terminal_test_support.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <thread>

namespace brindlemoor::terminals {
namespace {

class TerminalService : public ::testing::Test {
 protected:
  void SetUp() override { state->terminals = registry; }
  void TearDown() override { shutdown_all_terminals(*registry); }

  // A running shell that waits for a line, under `id` when given; its id.
  std::string start_shell(const std::string& workspace, std::string id = {}) {
    auto request = testing::shell_request({"-c", "read line"}, workspace);
    if (!id.empty()) request.terminal_id = std::move(id);
    const auto started = request.terminal_id;
    EXPECT_TRUE(spawn_terminal_session(registry, std::move(request)));
    return started;
  }

  std::optional<TerminalStatus> status(const std::string& id) {
    const auto found = snapshot_terminal_session(*registry, id);
    if (!found) return std::nullopt;
    return found->status;
  }
  bool live(const std::string& id) {
    const auto shown = status(id);
    return shown && is_live_status(*shown);
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<TerminalRegistry> registry = std::make_shared<TerminalRegistry>();
};

// Steps of an operation that are operations themselves (a stop, a removal, a
// stop by key, one more operation) go on under the lock their thread holds.
TEST_F(TerminalService, AnOperationsOwnStepsStopAndRemoveTerminalsUnderTheLockItHolds) {
  const auto stopped = start_shell("ws-stop");
  const auto removed = start_shell("ws-remove");
  const auto keyed = start_shell("ws-keyed");
  const auto kept = start_shell("ws-kept");
  run_terminal_operation(*state, [&] {
    stop_terminals(*state, std::array{stopped});
    remove_terminal(*state, removed);
    stop_keyed_terminals(*state, "ws-keyed");
    EXPECT_TRUE(as_terminal_operation(*state, [&] { return live(kept); }));
  });
  EXPECT_EQ(status(stopped), TerminalStatus::exited);
  EXPECT_EQ(status(removed), std::nullopt);
  EXPECT_EQ(status(keyed), std::nullopt);
  EXPECT_TRUE(live(kept));
}

// A stop asked for on another thread (a team run's cancel, say) while an
// operation restarts the terminal lands after the whole restart, never in
// between its removal and its new start: what the restart started is stopped.
TEST_F(TerminalService, AStopFromAnotherThreadDuringARestartStopsWhatTheRestartStarted) {
  const auto id = start_shell("ws-1");
  std::promise<void> stop_asked;
  std::jthread stopper;
  run_terminal_operation(*state, [&] {
    remove_terminal(*state, id);
    stopper = std::jthread([&] {
      stop_asked.set_value();
      stop_terminals(*state, std::array{id});
    });
    stop_asked.get_future().wait();
    start_shell("ws-1", id);
  });
  stopper.join();
  EXPECT_EQ(status(id), TerminalStatus::exited);
}

}  // namespace
}  // namespace brindlemoor::terminals
