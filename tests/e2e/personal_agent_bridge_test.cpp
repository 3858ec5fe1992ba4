// The real binary as an agent's runtime starts it for a personal-agent turn,
// `--brindlemoor-personal-agent-mcp`, reading its requests from a file.

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {
namespace {

using nlohmann::json;

// The bridge's whole output for `input`, with the turn's port and token set.
std::string run_bridge(const TempDir& dir, const std::string& input) {
  const auto in_path = dir / "in.jsonl";
  const auto out_path = dir / "out.jsonl";
  std::ofstream(in_path) << input;
  std::string program = BM_BINARY;
  std::string option = "--brindlemoor-personal-agent-mcp";
  char* argv[] = {program.data(), option.data(), nullptr};
  std::string port = "BRINDLEMOOR_AGENT_TOOL_PORT=45678";
  std::string token = "BRINDLEMOOR_AGENT_TOOL_TOKEN=3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  char* envp[] = {port.data(), token.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, BM_BINARY, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return {};
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ostringstream output;
  output << std::ifstream(out_path).rdbuf();
  return output.str();
}

TEST(PersonalAgentBridge, ListsTheTenPersonalAgentToolsWithTheirSchemas) {
  TempDir dir;
  const json answer = json::parse(run_bridge(dir, "{\"id\":1,\"method\":\"tools/list\"}\n"));
  std::vector<std::string> names;
  for (const auto& tool : answer["result"]["tools"]) {
    names.push_back(tool["name"].get<std::string>());
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false) << tool["name"];
  }
  EXPECT_EQ(names, (std::vector<std::string>{"read_memory", "remember", "list_routines", "save_routine",
                                             "set_routine_enabled", "list_agents", "message_agent",
                                             "show_agent_browser", "show_document", "show_browser"}));
  const json& routine = answer["result"]["tools"][3]["inputSchema"];
  EXPECT_EQ(routine["required"], (json{"name", "prompt", "scheduleKind", "scheduleValue"}));
  EXPECT_EQ(routine["properties"]["scheduleKind"]["enum"], (json{"daily", "weekly", "interval"}));
}

}  // namespace
}  // namespace brindlemoor::testing
