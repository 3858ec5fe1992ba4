#include "personal_agents/runtime/agent_runtimes.hpp"

#include "personal_agents/runtime/runtime_status.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;
using test::install_fake_runtime;
using test::RuntimeEnvironment;

constexpr std::string_view ready = "Agent protocol available. Complete provider sign-in before sending a message.";
constexpr std::string_view hermes_unavailable =
    "Hermes is installed but ACP is unavailable. Follow the ACP setup guide, then check again.";

json status_of(const json& statuses, std::string_view id) {
  for (const auto& status : statuses) {
    if (status["id"] == id)
      return {{"installed", status["installed"]}, {"ready", status["ready"]}, {"detail", status["detail"]}};
  }
  return nullptr;
}

class AgentRuntimes : public ::testing::Test {
 protected:
  testing::TempDir dir;
  RuntimeEnvironment environment{dir};
};

TEST_F(AgentRuntimes, ReadyHermesAndMissingGooseAreReportedInThatOrder) {
  install_fake_runtime(environment.bin, "hermes");
  environment.use_recording("check_ready.json");
  const auto statuses = list_runtime_statuses();
  ASSERT_EQ(statuses.size(), 2U);
  EXPECT_EQ(statuses[0]["id"], "hermes");
  EXPECT_EQ(statuses[1]["id"], "goose");
  EXPECT_EQ(status_of(statuses, "hermes"), (json{{"installed", true}, {"ready", true}, {"detail", ready}}));
  EXPECT_EQ(status_of(statuses, "goose"),
            (json{{"installed", false},
                  {"ready", false},
                  {"detail", "Install Goose before creating an agent, then choose Check again."}}));
  EXPECT_TRUE(statuses[0]["setupUrl"].is_string());

  const auto log = testing::read_fake_agent_log(dir / "agent-log.jsonl");
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0]["argv"], json::array({"acp", "--check"}));
  EXPECT_EQ(log[0]["cwd"], std::filesystem::canonical(environment.bin).string());
}

TEST_F(AgentRuntimes, TheSelfCheckDecidesByItsExitCodeAlone) {
  install_fake_runtime(environment.bin, "hermes");
  install_fake_runtime(environment.bin, "goose");
  struct Case {
    std::string recording;
    std::optional<std::string> hermes;
    std::optional<std::string> goose;
  };
  const Case cases[] = {
      {"check_ready.json", std::nullopt, std::nullopt},
      {"check_prints_error.json", std::nullopt, std::nullopt},
      {"check_fails.json", std::string(hermes_unavailable),
       "Goose's agent protocol is unavailable. Update Goose, then check again."},
  };
  for (const auto& test : cases) {
    environment.use_recording(test.recording);
    EXPECT_EQ(check_runtime_available("hermes"), test.hermes) << test.recording;
    EXPECT_EQ(check_runtime_available("goose"), test.goose) << test.recording;
  }
}

TEST_F(AgentRuntimes, AHangingSelfCheckEndsAfterItsTimeLimit) {
  install_fake_runtime(environment.bin, "hermes");
  environment.use_recording("check_hangs.json");
  EXPECT_EQ(check_runtime_available("hermes"), std::string(hermes_unavailable));
}

TEST_F(AgentRuntimes, OnlyAbsoluteSearchPathFoldersAreSearched) {
  install_fake_runtime(dir / "relative" / "bin", "hermes");
  install_fake_runtime(dir / "absolute", "hermes");
  const testing::ScopedEnvironment path("PATH", "relative/bin::" + (dir / "absolute").string());
  const auto previous_folder = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(locate_runtime_executable("hermes"), std::filesystem::canonical(dir / "absolute" / "hermes"));
  const testing::ScopedEnvironment only_relative("PATH", "relative/bin");
  EXPECT_EQ(locate_runtime_executable("hermes"), std::nullopt);
  std::filesystem::current_path(previous_folder);
  EXPECT_EQ(check_runtime_available("hermes"),
            "Install Hermes Agent before creating an agent, then choose Check again.");
}

TEST_F(AgentRuntimes, HomesAndFurtherCandidatesFollowTheEnvironment) {
  EXPECT_EQ(user_runtime_home("hermes"), environment.home / ".hermes");
  EXPECT_EQ(user_runtime_home("goose"), environment.home / ".config" / "goose");
  environment.set("XDG_CONFIG_HOME", (dir / "config").string());
  EXPECT_EQ(user_runtime_home("goose"), dir / "config" / "goose");
  environment.set("GOOSE_PATH_ROOT", (dir / "g").string());
  EXPECT_EQ(user_runtime_home("goose"), dir / "g" / "config");
  environment.set("HERMES_HOME", (dir / "nowhere").string());
  EXPECT_EQ(user_runtime_home("hermes"), dir / "nowhere");

  const testing::ScopedEnvironment path("PATH", "/nonexistent");
  install_fake_runtime(dir / "g" / "config" / "bin", "goose");
  EXPECT_EQ(locate_runtime_executable("goose"), std::filesystem::canonical(dir / "g" / "config" / "bin" / "goose"));
  install_fake_runtime(dir / "nowhere" / "hermes-agent" / "venv" / "bin", "hermes");
  install_fake_runtime(environment.home / ".local/bin", "hermes");
  EXPECT_EQ(locate_runtime_executable("hermes"),
            std::filesystem::canonical(dir / "nowhere" / "hermes-agent" / "venv" / "bin" / "hermes"));
  EXPECT_EQ(locate_runtime_executable("Hermes"), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::personal_agents
