#pragma once
// The personal-agent command over a real data folder with its database,
// with the fake runtimes of runtime_test_support.hpp on PATH.

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "personal_agents/commands.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "runtime_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents::test {

using nlohmann::json;

inline json failed(std::string_view message) { return json{{"failed", message}}; }

class AgentCommandTest : public ::testing::Test {
 protected:
  AgentCommandTest() {
    std::filesystem::create_directories(data);
    auto opened = storage::open_database(data);
    EXPECT_TRUE(opened);
    state->data_dir = std::make_shared<const std::filesystem::path>(data);
    if (opened) state->database = opened->database;
    fixture.manage(state);
    fixture.manage(service);
    register_personal_agent_commands(fixture.table());
  }

  // {"ok": value} or {"failed": sentence}.
  json call(json request) {
    auto reply = fixture.call("phase_agents_request", json{{"request", std::move(request)}});
    EXPECT_TRUE(reply.handled);
    return reply.answer.ok ? json{{"ok", reply.value()}} : json{{"failed", reply.value()}};
  }

  // The value of a request that must succeed.
  json ok(json request) {
    auto reply = call(request);
    EXPECT_TRUE(reply.contains("ok")) << request << " answered " << reply;
    return reply.value("ok", json());
  }

  void sql(std::string_view text) { workspaces::test::run_sql(*state->database, text); }

  testing::TempDir dir;
  RuntimeEnvironment environment{dir};
  std::filesystem::path data = dir / "data";
  std::shared_ptr<core::ApplicationState> state = std::make_shared<core::ApplicationState>();
  std::shared_ptr<PersonalAgentService> service = std::make_shared<PersonalAgentService>();
  testing::CommandFixture fixture;
};

}  // namespace brindlemoor::personal_agents::test
