#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "platform/process_test_support.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

constexpr std::string_view account_terminal = "00000000-0000-4000-8000-000000000001";
const json invalid_account_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};

class AgentAccountActionTest : public ::testing::Test {
 protected:
  AgentAccountActionTest() {
    state->terminals = registry;
    fixture.manage(state);
    agent_commands::register_agent_commands(fixture.table());
    std::filesystem::create_directories(folder);
    // The sign-in waits for the user, as the real programs do.
    std::ofstream(dir / "recording.json") << R"({"*": [{"stdout": "Signing in\n"}, {"readLine": true}]})";
  }
  ~AgentAccountActionTest() override { terminals::shutdown_all_terminals(*registry); }

  testing::Reply act(const json& request) {
    return fixture.call_request("phase_seven_start_agent_account_action", request);
  }

  std::vector<json> wait_for_starts(std::size_t count) {
    return testing::wait_for_logged_starts(dir / "log.jsonl", count);
  }

  std::vector<terminals::TerminalSnapshot> global_terminals() {
    std::vector<terminals::TerminalSnapshot> found;
    for (auto& snapshot : terminals::list_terminal_snapshots(*registry)) {
      if (snapshot.workspace_id == "global-terminal") found.push_back(std::move(snapshot));
    }
    return found;
  }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path folder = dir / "home" / "project";
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<terminals::TerminalRegistry> registry = std::make_shared<terminals::TerminalRegistry>();
  testing::CommandFixture fixture;
  testing::ScopedEnvironment path{"PATH", testing::fake_agent_search_path(bin)};
  testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()};
  testing::ScopedEnvironment recording{"FAKE_AGENT_RECORDING", (dir / "recording.json").string()};
  testing::ScopedEnvironment term_program{"TERM_PROGRAM", "elsewhere"};
};

TEST_F(AgentAccountActionTest, ClaudeSignsInInTheGlobalTerminalAndASecondRequestReplacesIt) {
  testing::install_fake_agents(bin, {"claude"});
  const auto reply = act({{"action", "login"}, {"agent", "claude"}, {"cwd", (folder / ".." / "project").string()}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("agents"));

  const auto started = wait_for_starts(1);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0]["program"], "claude");
  EXPECT_EQ(started[0]["argv"], json({"auth", "login"}));
  EXPECT_EQ(started[0]["cwd"], std::filesystem::canonical(folder).string());
  EXPECT_EQ(started[0]["env"]["TERM_PROGRAM"], "brindlemoor");
  EXPECT_EQ(started[0]["env"]["TERM"], "xterm-256color");
  EXPECT_EQ(started[0]["env"]["COLORTERM"], "truecolor");
  EXPECT_EQ(started[0]["terminal"], (json{{"columns", 120}, {"rows", 30}}));

  auto running = global_terminals();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running[0].id, account_terminal);
  EXPECT_EQ(running[0].tab_id, "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(running[0].name, "claude sign in");
  EXPECT_EQ(running[0].kind, "claude");
  EXPECT_EQ(running[0].profile_id, "claude");

  // The array form, with a folder relative to the application's own.
  ASSERT_TRUE(act(json::array({"logout", "claude", "."})).answer.ok);
  const auto again = wait_for_starts(2);
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[1]["argv"], json({"auth", "logout"}));
  EXPECT_EQ(again[1]["cwd"], std::filesystem::canonical(std::filesystem::current_path()).string());
  running = global_terminals();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running[0].id, account_terminal);
  EXPECT_EQ(running[0].name, "claude sign out");
}

TEST_F(AgentAccountActionTest, CodexAndOpencodeRunTheirOwnWords) {
  testing::install_fake_agents(bin, {"codex", "opencode"});
  ASSERT_TRUE(act({{"action", "logout"}, {"agent", "codex"}, {"cwd", folder.string()}}).answer.ok);
  ASSERT_EQ(wait_for_starts(1).size(), 1U);
  ASSERT_TRUE(act({{"action", "login"}, {"agent", "opencode"}, {"cwd", folder.string()}}).answer.ok);
  const auto started = wait_for_starts(2);
  ASSERT_EQ(started.size(), 2U);
  EXPECT_EQ(started[0]["argv"], json({"logout"}));
  EXPECT_EQ(started[1]["argv"], json({"auth", "login"}));
  const auto running = global_terminals();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running[0].name, "opencode sign in");
}

TEST_F(AgentAccountActionTest, RefusalsLeaveTheRunningGlobalTerminalAlone) {
  testing::install_fake_agents(bin, {"codex"});
  ASSERT_TRUE(act({{"action", "login"}, {"agent", "codex"}, {"cwd", folder.string()}}).answer.ok);
  ASSERT_EQ(wait_for_starts(1).size(), 1U);
  const auto file = folder / "notes.txt";
  std::ofstream(file) << "not a folder";

  const struct {
    const char* what;
    json request;
    json failure;
  } cases[] = {
      {"capital", {{"action", "Login"}, {"agent", "codex"}, {"cwd", folder.string()}}, invalid_account_request},
      {"blank", {{"action", " login"}, {"agent", "codex"}, {"cwd", folder.string()}}, invalid_account_request},
      {"copilot", {{"action", "login"}, {"agent", "copilot"}, {"cwd", folder.string()}}, invalid_account_request},
      {"gemini", {{"action", "login"}, {"agent", "gemini"}, {"cwd", folder.string()}}, invalid_account_request},
      {"a file", {{"action", "login"}, {"agent", "codex"}, {"cwd", file.string()}}, invalid_account_request},
      {"a line feed",
       {{"action", "login"}, {"agent", "codex"}, {"cwd", folder.string() + "\n"}},
       invalid_account_request},
      {"missing",
       {{"action", "login"}, {"agent", "codex"}, {"cwd", (folder / "gone").string()}},
       invalid_account_request},
      {"empty", {{"action", "login"}, {"agent", "codex"}, {"cwd", ""}}, invalid_account_request},
      {"no claude",
       {{"action", "login"}, {"agent", "claude"}, {"cwd", folder.string()}},
       {{"code", "AGENT_UNAVAILABLE"}, {"message", "A requested coding agent is not installed or compatible."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(act(c.request).value(), c.failure) << c.what;

  for (const json& unreadable :
       {json{{"action", "login"}, {"agent", "codex"}, {"cwd", folder.string()}, {"model", "x"}},
        json{{"action", "login"}, {"agent", "codex"}}, json::array({"login", "codex"}),
        json{{"action", "login"}, {"agent", "Codex"}, {"cwd", folder.string()}}}) {
    EXPECT_FALSE(act(unreadable).plain_failure().empty()) << unreadable.dump();
  }

  const auto running = global_terminals();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running[0].name, "codex sign in");
  EXPECT_TRUE(terminals::is_live_status(running[0].status));
  EXPECT_EQ(wait_for_starts(1).size(), 1U);
}

}  // namespace
}  // namespace brindlemoor::runs
