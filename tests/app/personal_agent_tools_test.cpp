// The bridge as an agent's runtime reaches it, in front of a real tool server
// of a turn, with the catalogue the process entry hands it.

#include "app/modes/tool_bridge.hpp"
#include "fixtures/temp_dir.hpp"
#include "personal_agents/tools/agent_tool_catalogue.hpp"
#include "personal_agents/tools/agent_tool_server.hpp"
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>

namespace brindlemoor::app {
namespace {

using nlohmann::json;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view turn_token = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

class PersonalAgentTools : public ::testing::Test {
 protected:
  PersonalAgentTools() {
    std::filesystem::create_directories(dir / "agents" / std::string(agent_id) / "files");
    auto bound = personal_agents::bind_agent_tool_server();
    EXPECT_TRUE(bound);
    if (!bound) return;
    port = personal_agents::agent_tool_server_port(**bound);
    personal_agents::AgentToolServerState state{.token = std::string(turn_token),
                                                .group_id = std::nullopt,
                                                .server = *bound,
                                                .agent = {{"id", agent_id}},
                                                .stop = stop,
                                                .cancel = cancel,
                                                .service = service,
                                                .data_folder = dir.path(),
                                                .collaboration_depth = 0,
                                                .collaboration_count = 0,
                                                .state = {}};
    thread = std::thread(
        [state = std::move(state)]() mutable { personal_agents::run_personal_agent_tool_server(std::move(state)); });
  }
  ~PersonalAgentTools() override {
    stop->store(true);
    if (thread.joinable()) thread.join();
  }

  // The one answer of the bridge to `request`.
  json ask(const json& request, std::string_view token = turn_token) {
    std::istringstream in(request.dump() + "\n");
    std::ostringstream out;
    run_personal_agent_tool_bridge(port, token, in, out,
                                   personal_agents::build_personal_agent_mcp_tool_schemas().dump());
    return json::parse(out.str());
  }
  json call_tool(std::string_view name, std::string_view token = turn_token) {
    return ask({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", json::object()}}}},
               token)["result"];
  }

  testing::TempDir dir;
  std::shared_ptr<personal_agents::PersonalAgentService> service =
      std::make_shared<personal_agents::PersonalAgentService>();
  personal_agents::CancelSignal stop = std::make_shared<support::WaitableFlag>();
  personal_agents::CancelSignal cancel = std::make_shared<support::WaitableFlag>();
  std::uint16_t port = 0;
  std::thread thread;
};

const json connection_ended = {{"content", {{{"type", "text"}, {"text", "The agent tools connection ended."}}}},
                               {"isError", true}};

TEST_F(PersonalAgentTools, TheRuntimeSeesTheCatalogueAndTheToolsResultsAsText) {
  const json tools = ask({{"id", 1}, {"method", "tools/list"}})["result"]["tools"];
  ASSERT_EQ(tools.size(), 10U);
  // Each as declared, its description stating the bridge's argument limit.
  json declared = personal_agents::build_personal_agent_mcp_tool_schemas();
  for (auto& tool : declared) {
    tool["description"] = tool["description"].get<std::string>() + " Its arguments may take at most 64000 bytes of JSON.";
  }
  EXPECT_EQ(tools, declared);

  EXPECT_EQ(call_tool("show_agent_browser"), (json{{"content", {{{"type", "text"}, {"text", R"({"shown":true})"}}}}}));
  EXPECT_EQ(call_tool("read_memory"),
            (json{{"content", {{{"type", "text"}, {"text", "The file does not exist."}}}}, {"isError", true}}));
  EXPECT_EQ(call_tool("show_agent_browser", "3f2504e0-4f89-41d3-9a0c-0305e82c3302"), connection_ended);
}

TEST_F(PersonalAgentTools, AfterTheTurnIsStoppedEveryCallEndsTheConnection) {
  cancel->store(true);
  thread.join();
  EXPECT_EQ(call_tool("show_agent_browser"), connection_ended);
}

}  // namespace
}  // namespace brindlemoor::app
