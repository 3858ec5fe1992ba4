#include "team_commands/execution/agent_turns.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "events/run_output_store.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "team_commands/planning/orchestrator_turn.hpp"
#include "team_test_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

namespace fs = std::filesystem;
using runs::AgentRunStatus;

const std::string run_id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class FinalOutputTest : public ::testing::Test {
 protected:
  fs::path folder() const { return data.path() / "agent-sessions" / run_id; }
  fs::path file() const { return folder() / "brindlemoor-final-output.json"; }
  std::optional<std::string> read() const { return read_agent_final_output(data.path(), run_id); }

  FinalOutputTest() { fs::create_directories(folder()); }

  brindlemoor::testing::TempDir data;
};

TEST_F(FinalOutputTest, ARegularFileOfUtf8IsTheAnswerWhole) {
  write(file(), "\n {\"summary\":\"\xc3\xa9\"} \n");
  EXPECT_EQ(read(), "\n {\"summary\":\"\xc3\xa9\"} \n");
  EXPECT_EQ(read_agent_final_output(data.path(), "not-a-run"), std::nullopt);

  const struct {
    std::string bytes;
    bool read;
  } sizes[] = {{std::string(max_final_output_bytes, 'a'), true},
               {std::string(max_final_output_bytes + 1, 'a'), false},
               {" \n\t ", false},
               {"", false},
               {"{\"a\":\"\xff\"}", false}};
  for (const auto& c : sizes) {
    write(file(), c.bytes);
    EXPECT_EQ(read().has_value(), c.read) << c.bytes.size();
  }
}

TEST_F(FinalOutputTest, AnythingButARegularFileCountsAsAbsent) {
  EXPECT_EQ(read(), std::nullopt);
  const fs::path elsewhere = data.path() / "elsewhere.json";
  write(elsewhere, "{\"summary\":\"planted\"}");

  fs::create_symlink(elsewhere, file());
  EXPECT_EQ(read(), std::nullopt) << "a link to a file";
  fs::remove(file());

  fs::create_directory(file());
  EXPECT_EQ(read(), std::nullopt) << "a folder";
  fs::remove(file());

  // Opening a FIFO for reading would block until a writer came.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(read(), std::nullopt) << "a FIFO";
  fs::remove(file());

  const fs::path real_folder = data.path() / "real";
  fs::create_directory(real_folder);
  write(real_folder / "brindlemoor-final-output.json", "{\"summary\":\"planted\"}");
  fs::remove(folder());
  fs::create_directory_symlink(real_folder, folder());
  EXPECT_EQ(read(), std::nullopt) << "a linked session folder";
}

class AgentRunWaitTest : public TeamCommandsTest {
 protected:
  AgentRunWaitTest() {
    auto task = runs::insert_task(db(), "w", std::nullopt, "Plan.");
    EXPECT_TRUE(task);
    auto run =
        runs::insert_agent_run(db(), task->id, agents::AgentKind::Codex, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(run);
    agent_run_id = run->id;
  }
  std::string agent_run_id;
  std::string task_id() {
    auto run = runs::load_agent_run(db(), agent_run_id);
    return run && *run ? (*run)->task_id : std::string();
  }
  void answer(const std::string& text) {
    const fs::path folder = dir.path() / "agent-sessions" / agent_run_id;
    fs::create_directories(folder);
    write(folder / "brindlemoor-final-output.json", text);
  }
  void print(const std::string& text) {
    ASSERT_TRUE(events::append_run_output(db(), agent_run_id, events::RunOutputStream::Stdout, text, "t"));
  }
  std::vector<std::string> output() {
    return texts("SELECT text FROM run_output WHERE run_id = ? ORDER BY sequence", agent_run_id);
  }
};

TEST_F(AgentRunWaitTest, AnEndedRunIsLoadedWhole) {
  ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Failed, 1));
  const auto ended = wait_for_agent_run_end(db(), agent_run_id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->id, agent_run_id);
  EXPECT_EQ(ended->status, AgentRunStatus::Failed);
  EXPECT_EQ(ended->exit_code, 1);
  EXPECT_EQ(wait_for_agent_run_end(db(), "3f2504e0-4f89-41d3-9a0c-0305e82c3399"),
            std::unexpected(AgentWaitFailure::RunGone));
}

TEST_F(AgentRunWaitTest, AHibernatedRunHasNotEnded) {
  execute("UPDATE agent_runs SET status = 'hibernated' WHERE id = ?", agent_run_id);
  EXPECT_EQ(wait_for_agent_run_end(db(), agent_run_id, std::chrono::milliseconds(50)),
            std::unexpected(AgentWaitFailure::DeadlinePassed));
  std::thread finisher([&] { ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Completed, 0)); });
  const auto ended = wait_for_agent_run_end(db(), agent_run_id);
  finisher.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, AgentRunStatus::Completed);
}

// The wait sleeps until something announces an end: each store of an end
// wakes it, and so does its thread's stop. The minute is only a bound for a
// broken wake-up; none of these waits comes near it.
TEST_F(AgentRunWaitTest, EachStoredEndAndAStopWakeTheWait) {
  const auto another_run = [&] {
    auto run = runs::insert_agent_run(db(), task_id(), agents::AgentKind::Codex, std::nullopt, std::nullopt,
                                      std::nullopt);
    EXPECT_TRUE(run);
    return run->id;
  };
  const struct {
    const char* how;
    std::function<void(const std::string&)> end;
    std::optional<AgentRunStatus> status;  // none: the run is gone
  } endings[] = {
      {"finished", [&](const std::string& id) { ASSERT_TRUE(runs::finish_agent_run(db(), id, AgentRunStatus::Completed, 0)); },
       AgentRunStatus::Completed},
      {"cancelled with its task", [&](const std::string&) { ASSERT_TRUE(runs::cancel_task_runs(db(), task_id())); },
       AgentRunStatus::Cancelled},
      {"removed", [&](const std::string& id) { ASSERT_TRUE(runs::delete_agent_run(db(), id)); }, std::nullopt},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    const auto id = another_run();
    std::expected<runs::AgentRun, AgentWaitFailure> ended = std::unexpected(AgentWaitFailure::Storage);
    std::thread waiter([&] { ended = wait_for_agent_run_end(db(), id, std::chrono::minutes(1)); });
    ending.end(id);
    waiter.join();
    if (ending.status) {
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->status, *ending.status);
    } else {
      EXPECT_EQ(ended, std::unexpected(AgentWaitFailure::RunGone));
    }
  }

  const auto id = another_run();
  std::stop_source stop;
  std::expected<runs::AgentRun, AgentWaitFailure> stopped;
  std::thread waiter([&] { stopped = wait_for_agent_run_end(db(), id, std::chrono::minutes(1), stop.get_token()); });
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(stopped, std::unexpected(AgentWaitFailure::Stopped));
  EXPECT_EQ(runs::load_agent_run(db(), id)->value().status, AgentRunStatus::Queued);
}

TEST_F(AgentRunWaitTest, ACompletedTurnShowsItsFinalAnswerOnce) {
  print("Thinking.");
  answer("{\"summary\":\"s\"}\n");
  ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Completed, 0));
  const auto turn = await_orchestrator_turn(*state, task_id(), agent_run_id);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->output.size(), 2U);
  EXPECT_TRUE(await_orchestrator_turn(*state, task_id(), agent_run_id));
  EXPECT_EQ(output(), (std::vector<std::string>{"Thinking.", "{\"summary\":\"s\"}\n"}));
  EXPECT_EQ(read_orchestrator_reply(dir.path(), *turn, std::nullopt), "{\"summary\":\"s\"}\n");
}

TEST_F(AgentRunWaitTest, AnAnswerAlreadyPrintedIsNotAppended) {
  print("  {\"summary\":\"s\"}  ");
  answer("{\"summary\":\"s\"}");
  ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Completed, 0));
  EXPECT_TRUE(await_orchestrator_turn(*state, task_id(), agent_run_id));
  EXPECT_EQ(output().size(), 1U);
}

TEST_F(AgentRunWaitTest, ATurnThatDidNotCompleteIsIncomplete) {
  ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Cancelled, std::nullopt));
  EXPECT_EQ(await_orchestrator_turn(*state, task_id(), agent_run_id),
            std::unexpected(PlanningFailure::OrchestratorIncomplete));
  EXPECT_EQ(await_orchestrator_turn(*state, task_id(), "3f2504e0-4f89-41d3-9a0c-0305e82c3399"),
            std::unexpected(PlanningFailure::OrchestratorIncomplete));
}

TEST_F(AgentRunWaitTest, WithoutAFileTheReplyIsTheOutputAfterTheMark) {
  for (const char* text : {"one", "two", "three"}) print(text);
  ASSERT_TRUE(runs::finish_agent_run(db(), agent_run_id, AgentRunStatus::Completed, 0));
  const auto run = runs::load_agent_run(db(), agent_run_id);
  ASSERT_TRUE(run && *run);
  EXPECT_EQ(read_orchestrator_reply(dir.path(), **run, std::nullopt), "one\ntwo\nthree");
  EXPECT_EQ(read_orchestrator_reply(dir.path(), **run, (*run)->output[0].sequence), "two\nthree");
  EXPECT_EQ(read_orchestrator_reply(dir.path(), **run, (*run)->output[2].sequence), "");
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
