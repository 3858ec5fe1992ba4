#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_commands/agent_account_action.hpp"
#include "agent_commands/commands.hpp"
#include "agent_commands/model_discovery.hpp"
#include "fixtures/command_fixture.hpp"
#include "kilnmark/commands.hpp"
#include "runs/commands.hpp"
#include "runs/store/task_requests.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

const std::string agent_names =
    "one of `codex`, `claude`, `opencode`, `gemini`, `copilot`, `aider`, `goose`, `cline`, `amp`, `cursor`, "
    "`droid`, `deepseek`, `grok`, `antigravity`, `omp`, `command-code`, `pi`, `kilo`";

template <class R>
std::string refusal_of(const json& value) {
  const auto read = record_reader(support::Tag<R>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

TEST(RequestRecordsTest, RefusalsNameTheRecordTheKeyOrTheAcceptedNames) {
  const json task{{"agents", {"claude"}}, {"prompt", "p"}, {"workspaceId", "w"}};
  const auto with = [](json body, const std::string& key, json value) {
    body[key] = std::move(value);
    return body;
  };
  const struct {
    const char* what;
    std::string refusal;
    std::string expected;
  } cases[] = {
      {"task as text", refusal_of<CreateTaskRequest>("task"),
       "invalid type: string \"task\", expected struct CreateTaskRequest"},
      {"capital kind", refusal_of<CreateTaskRequest>(with(task, "agents", {"Claude"})),
       "unknown variant `Claude`, expected " + agent_names},
      {"null configurations", refusal_of<CreateTaskRequest>(with(task, "configurations", nullptr)),
       "invalid type: null, expected a sequence"},
      {"null skills", refusal_of<CreateTaskRequest>(with(task, "skillIds", nullptr)),
       "invalid type: null, expected a sequence"},
      {"null plug-ins", refusal_of<CreateTaskRequest>(with(task, "pluginIds", nullptr)),
       "invalid type: null, expected a sequence"},
      {"other mode", refusal_of<CreateTaskRequest>(with(task, "permissionMode", "careful")),
       "unknown variant `careful`, expected `standard` or `yolo`"},
      {"mode with a value", refusal_of<CreateTaskRequest>(with(task, "permissionMode", {{"yolo", 1}})),
       "invalid type: integer `1`, expected unit variant"},
      {"no prompt", refusal_of<CreateTaskRequest>(json{{"agents", {"claude"}}, {"workspaceId", "w"}}),
       "missing field `prompt`"},
      {"configuration as number", refusal_of<AgentConfigurationRequest>(5),
       "invalid type: integer `5`, expected struct AgentConfigurationRequest"},
      {"task id as null", refusal_of<TaskIdRequest>(nullptr), "invalid type: null, expected struct TaskIdRequest"},
      {"task id too long", refusal_of<TaskIdRequest>(json::array({"a", "b"})),
       "invalid length 2, expected fewer elements in array"},
      {"null refresh", refusal_of<ListAgentModelsRequest>(json{{"agent", "codex"}, {"refresh", nullptr}}),
       "invalid type: null, expected a boolean"},
      {"null global", refusal_of<ListAgentModelsRequest>(json{{"agent", "codex"}, {"global", nullptr}}),
       "invalid type: null, expected a boolean"},
      {"foreign model key", refusal_of<ListAgentModelsRequest>(json{{"agent", "codex"}, {"cwd", "/"}}),
       "unknown field `cwd`, expected one of `agent`, `global`, `projectId`, `refresh`, `workspaceId`"},
      {"models as text", refusal_of<ListAgentModelsRequest>("codex"),
       "invalid type: string \"codex\", expected struct ListAgentModelsRequest"},
      {"foreign account key",
       refusal_of<AgentAccountActionRequest>(json{{"action", "login"}, {"agent", "codex"}, {"cwd", "/"}, {"x", 1}}),
       "unknown field `x`, expected one of `action`, `agent`, `cwd`"},
      {"no folder", refusal_of<AgentAccountActionRequest>(json{{"action", "login"}, {"agent", "codex"}}),
       "missing field `cwd`"},
      {"short account array", refusal_of<AgentAccountActionRequest>(json::array({"login", "codex"})),
       "invalid length 2, expected struct AgentAccountActionRequest with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, c.expected) << c.what;
}

TEST(RequestRecordsTest, ArraysReadInFieldOrderAndKindsAlsoAsOneKeyObjects) {
  const auto task = record_reader(support::Tag<CreateTaskRequest>{})
                        .read(json::array({json::array({{{"claude", nullptr}}, "codex"}),
                                           nullptr,
                                           json::array(),
                                           json::array(),
                                           {{"yolo", nullptr}},
                                           "p",
                                           json::array(),
                                           "w"}));
  ASSERT_TRUE(task) << task.error().text;
  EXPECT_EQ(task->agents, (std::vector{agents::AgentKind::Claude, agents::AgentKind::Codex}));
  EXPECT_EQ(task->permission_mode, workspaces::AgentPermissionMode::yolo);

  const auto models = record_reader(support::Tag<ListAgentModelsRequest>{}).read(json::array({"kilo"}));
  ASSERT_TRUE(models) << models.error().text;
  EXPECT_EQ(models->agent, agents::AgentKind::Kilo);
  EXPECT_FALSE(models->global || models->refresh || models->project_id || models->workspace_id);
  const auto all = record_reader(support::Tag<ListAgentModelsRequest>{})
                       .read(json::array({{{"pi", nullptr}}, true, nullptr, true, "w"}));
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_TRUE(all->global && all->refresh && !all->project_id);
  EXPECT_EQ(all->workspace_id, "w");

  const auto account =
      record_reader(support::Tag<AgentAccountActionRequest>{}).read(json::array({"logout", "opencode", "/tmp"}));
  ASSERT_TRUE(account) << account.error().text;
  EXPECT_EQ(account->agent, agents::AgentKind::Opencode);
  EXPECT_EQ(account->cwd, "/tmp");
}

class RequestArgumentsTest : public ::testing::Test {
 protected:
  RequestArgumentsTest() {
    fixture.manage(state);
    register_runs_commands(fixture.table());
    agent_commands::register_agent_commands(fixture.table());
    kilnmark::register_kilnmark_commands(fixture.table());
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

TEST_F(RequestArgumentsTest, AnUnreadableRequestIsTheCommandsArgumentError) {
  const json task{{"agents", {"claude"}}, {"prompt", "p"}, {"workspaceId", "w"}, {"configurations", nullptr}};
  EXPECT_EQ(fixture.call_request("phase_seven_create_task", task).plain_failure(),
            "invalid args `request` for command `phase_seven_create_task`: invalid type: null, expected a sequence");
  EXPECT_EQ(
      fixture
          .call_request("phase_seven_create_task", json{{"agents", {"Claude"}}, {"prompt", "p"}, {"workspaceId", "w"}})
          .plain_failure(),
      "invalid args `request` for command `phase_seven_create_task`: unknown variant `Claude`, expected " +
          agent_names);
  EXPECT_EQ(
      fixture.call_request("phase_seven_list_agent_models", json{{"agent", "codex"}, {"refresh", nullptr}})
          .plain_failure(),
      "invalid args `request` for command `phase_seven_list_agent_models`: invalid type: null, expected a boolean");
  EXPECT_EQ(
      fixture.call_request("phase_seven_list_agent_models", json{{"agent", "codex"}, {"model", "m"}}).plain_failure(),
      "invalid args `request` for command `phase_seven_list_agent_models`: unknown field `model`, expected one of "
      "`agent`, `global`, `projectId`, `refresh`, `workspaceId`");
  for (const char* command : {"phase_seven_cancel_task", "phase_seven_remove_task"}) {
    EXPECT_EQ(fixture.call_request(command, json{{"task", "t"}}).plain_failure(),
              std::string("invalid args `request` for command `") + command + "`: missing field `taskId`");
  }
}

}  // namespace
}  // namespace brindlemoor::runs
