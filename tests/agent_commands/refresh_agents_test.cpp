#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "platform/process_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class RefreshAgentsTest : public ::testing::Test {
 protected:
  RefreshAgentsTest() {
    fixture.manage(state);
    agent_commands::register_agent_commands(fixture.table());
    testing::install_fake_agents(bin, {"claude", "cursor-agent"});
  }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

TEST_F(RefreshAgentsTest, AnswersTheSnapshotWithTheDetectedCatalogue) {
  testing::ScopedEnvironment path("PATH", bin.string());
  const auto reply = fixture.call_request("phase_seven_refresh_agents", json::object());
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto answer = ordered_json::parse(reply.answer.json);
  const auto& agents = answer["agents"];
  ASSERT_EQ(agents.size(), 15U);
  std::vector<std::string> ids;
  for (const auto& agent : agents) ids.push_back(agent["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"codex", "claude", "opencode", "copilot", "goose", "cline", "amp", "cursor",
                                           "droid", "grok", "antigravity", "omp", "command-code", "pi", "kilo"}));
  const std::string claude = agents[1].dump();
  EXPECT_TRUE(claude.starts_with(R"({"id":"claude","name":"Claude Code","executablePath":")" +
                                 (bin / "claude").string() + R"(","availability":"available","capabilities":{)"))
      << claude;
  EXPECT_TRUE(claude.ends_with(R"(},"compatibility":null,"compatibilityDetail":null,"version":null})")) << claude;
  EXPECT_EQ(agents[7]["executablePath"], (bin / "cursor-agent").string());
  int missing = 0;
  for (const auto& agent : agents) {
    if (agent["availability"] == "missing" && agent["executablePath"].is_null()) ++missing;
  }
  EXPECT_EQ(missing, 13);
  EXPECT_EQ(answer["terminalProfiles"].size(), 19U);
  EXPECT_EQ(answer["workspace"], nullptr);

  // The request's members are not read.
  EXPECT_TRUE(fixture.call_request("phase_seven_refresh_agents", {{"any", 1}}).answer.ok);
}

TEST_F(RefreshAgentsTest, WithoutPathEveryAgentIsMissing) {
  testing::ScopedEnvironment path("PATH", std::nullopt);
  const auto answer = fixture.answer("phase_seven_refresh_agents", json::object());
  ASSERT_EQ(answer["agents"].size(), 15U);
  for (const auto& agent : answer["agents"]) {
    EXPECT_EQ(agent["availability"], "missing");
    EXPECT_EQ(agent["executablePath"], nullptr);
  }
}

TEST_F(RefreshAgentsTest, RefusesARequestThatIsNoObject) {
  for (const auto& request : {json(nullptr), json(1), json("x"), json::array()}) {
    EXPECT_EQ(fixture.failure("phase_seven_refresh_agents", request),
              (json{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}}))
        << request.dump();
  }
  // Without a request the command layer answers before the body.
  EXPECT_FALSE(fixture.call("phase_seven_refresh_agents", json::object()).plain_failure().empty());
}

}  // namespace
}  // namespace brindlemoor::runs
