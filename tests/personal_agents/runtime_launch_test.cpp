#include "personal_agents/runtime/runtime_launch.hpp"

#include "personal_agents/runtime/hermes_startup_adapter.hpp"
#include "platform/file_bytes.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;
using test::install_fake_runtime;
using test::RuntimeEnvironment;

class RuntimeLaunch : public ::testing::Test {
 protected:
  RuntimeLaunch() {
    std::filesystem::create_directories(agent / "files");
    environment.use_recording("acp_session.json");
  }

  // The start the fake logged last, with its argv and environment.
  json last_start() {
    json start;
    for (auto& record : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (record.contains("argv")) start = std::move(record);
    }
    return start;
  }

  // Launches, exchanges one message, and ends the runtime: answers the start's log record.
  json run_once(std::string_view runtime, std::string_view effort, bool chat_session) {
    auto process = launch_runtime(runtime, agent, effort, chat_session);
    if (!process) {
      ADD_FAILURE() << process.error();
      return nullptr;
    }
    EXPECT_TRUE(send_runtime_message(process->input.get(), jsonrpc_request(1, "initialize", json::object())));
    auto received = process->messages.receive_for(std::chrono::seconds(30));
    EXPECT_EQ(received.message, (json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"protocolVersion", 1}}}}));
    end_runtime(std::move(*process));
    return last_start();
  }

  testing::TempDir dir;
  RuntimeEnvironment environment{dir};
  std::filesystem::path agent = dir / "agents" / "0f8fad5b-d9cb-469f-a165-70867728950e";
};

TEST_F(RuntimeLaunch, HermesWithAnEffortRunsItsPythonWithTheAdapter) {
  install_fake_runtime(environment.bin, "hermes");
  install_fake_runtime(environment.bin, "python");
  const auto start = run_once("hermes", "high", true);
  EXPECT_EQ(start["program"], "python");
  EXPECT_EQ(start["argv"], json::array({"-c", hermes_startup_adapter()}));
  EXPECT_EQ(start["env"]["BRINDLEMOOR_REASONING_EFFORT"], "high");
  EXPECT_EQ(start["env"]["BRINDLEMOOR_CHAT_SESSION"], "1");
  EXPECT_EQ(start["env"]["HERMES_HOME"], (agent / "runtime" / "hermes").string());
  EXPECT_FALSE(start["env"].contains("GOOSE_PATH_ROOT"));
  EXPECT_EQ(start["cwd"], std::filesystem::canonical(agent / "files").string());
}

TEST_F(RuntimeLaunch, APlainStartRunsTheProgramInProtocolMode) {
  install_fake_runtime(environment.bin, "hermes");
  install_fake_runtime(environment.bin, "goose");
  struct Case {
    std::string runtime;
    bool python;
    std::string effort;
    bool chat_session;
  };
  const Case cases[] = {
      {"hermes", true, "", false},  // a model probe
      {"hermes", false, "", true},  // a turn without Hermes's Python
      {"goose", false, "", true},
  };
  for (const auto& test : cases) {
    std::filesystem::remove(environment.bin / "python");
    if (test.python) install_fake_runtime(environment.bin, "python");
    const auto start = run_once(test.runtime, test.effort, test.chat_session);
    EXPECT_EQ(start["program"], test.runtime);
    EXPECT_EQ(start["argv"], json::array({"acp"}));
    EXPECT_FALSE(start["env"].contains("BRINDLEMOOR_CHAT_SESSION"));
    const auto home_variable = test.runtime == "hermes" ? "HERMES_HOME" : "GOOSE_PATH_ROOT";
    EXPECT_EQ(start["env"][home_variable], (agent / "runtime" / test.runtime).string());
  }
}

TEST_F(RuntimeLaunch, RefusedStartsSayWhy) {
  install_fake_runtime(environment.bin, "hermes");
  install_fake_runtime(environment.bin, "goose");
  struct Case {
    std::string runtime;
    std::string effort;
    std::string message;
  };
  const Case cases[] = {
      {"hermes", "high",
       "Hermes's Python environment could not be found. Choose Runtime default for effort, or repair the Hermes "
       "installation."},
      {"goose", "low", "Choose a supported reasoning effort for Hermes."},
      {"hermes", "HIGH", "Choose a supported reasoning effort for Hermes."},
      {"codex", "", "The selected runtime is no longer installed."},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(launch_runtime(test.runtime, agent, test.effort, true).error(), test.message) << test.runtime;
  }
  std::filesystem::remove_all(agent / "files");
  EXPECT_EQ(launch_runtime("goose", agent, "", true).error(), "The runtime could not start. Check its installation.");
  EXPECT_TRUE(testing::read_fake_agent_log(dir / "agent-log.jsonl").empty());
}

TEST_F(RuntimeLaunch, EndingTheRuntimeEndsEverythingItStarted) {
  install_fake_runtime(environment.bin, "goose");
  const auto marker = testing::unique_marker("runtime");
  environment.set("BM_TEST_MARK", marker);
  auto process = launch_runtime("goose", agent, "", true);
  ASSERT_TRUE(process);
  // The runtime and the sleeping child it leaves in its job.
  ASSERT_TRUE(testing::wait_for_marked_count(marker, 2));
  end_runtime(std::move(*process));
  EXPECT_TRUE(testing::processes_marked(marker).empty());
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(RuntimeLaunch, SeedingCopiesTheProviderFilesPrivatelyAndOnlyOnce) {
  const auto user = dir / "user-goose";
  std::filesystem::create_directories(user / "chatgpt_codex");
  ASSERT_TRUE(platform::write_file_bytes(user / "config.yaml", "provider: one\n"));
  ASSERT_TRUE(platform::write_file_bytes(user / "chatgpt_codex" / "tokens.json", "{\"token\":\"secret\"}"));
  std::filesystem::permissions(user / "config.yaml", std::filesystem::perms::all);
  const auto home = agent / "runtime" / "goose";
  ASSERT_TRUE(seed_runtime_settings(user, home, "goose"));

  const auto config = home / "config";
  EXPECT_EQ(platform::read_file_bytes(config / "config.yaml"), "provider: one\n");
  EXPECT_EQ(platform::read_file_bytes(config / "chatgpt_codex" / "tokens.json"), "{\"token\":\"secret\"}");
  EXPECT_FALSE(std::filesystem::exists(config / "secrets.yaml"));
  EXPECT_EQ(mode_of(config / "config.yaml"), 0600U);
  EXPECT_EQ(mode_of(config / "chatgpt_codex" / "tokens.json"), 0600U);
  EXPECT_EQ(mode_of(config / "chatgpt_codex"), 0700U);
  EXPECT_EQ(mode_of(config), 0700U);

  // A second seeding adds what appeared meanwhile and replaces nothing.
  ASSERT_TRUE(platform::write_file_bytes(user / "config.yaml", "provider: two\n"));
  ASSERT_TRUE(platform::write_file_bytes(user / "secrets.yaml", "key: value\n"));
  ASSERT_TRUE(seed_runtime_settings(user, home, "goose"));
  EXPECT_EQ(platform::read_file_bytes(config / "config.yaml"), "provider: one\n");
  EXPECT_EQ(platform::read_file_bytes(config / "secrets.yaml"), "key: value\n");
}

TEST_F(RuntimeLaunch, SeedingNeverWritesThroughALinkAtTheDestination) {
  const auto user = dir / "user-hermes";
  std::filesystem::create_directories(user);
  ASSERT_TRUE(platform::write_file_bytes(user / ".env", "API_KEY=secret\n"));
  ASSERT_TRUE(platform::write_file_bytes(user / "auth.json", "{}"));
  const auto home = agent / "runtime" / "hermes";
  std::filesystem::create_directories(home);
  std::filesystem::create_symlink(dir / "stolen.env", home / ".env");
  ASSERT_TRUE(seed_runtime_settings(user, home, "hermes"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stolen.env"));
  EXPECT_TRUE(std::filesystem::is_symlink(home / ".env"));
  EXPECT_EQ(platform::read_file_bytes(home / "auth.json"), "{}");
}

}  // namespace
}  // namespace brindlemoor::personal_agents
