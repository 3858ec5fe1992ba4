#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "agents/codex/codex_app_server_messages.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "platform/process_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

constexpr std::string_view project_id = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";
constexpr std::string_view failed_detail =
    "The CLI model catalog could not be loaded. Check CLI sign-in and version, then refresh. You can still enter a "
    "model ID or use CLI default.";

// The recordings of each agent program in service and listing mode.
json recordings() {
  const std::string copilot_answer = R"({"jsonrpc":"2.0","id":1,"result":{"models":[{"id":"gpt-5"},{"id":"o4"}]}})";
  return json::parse(R"({
    "codex": {"cases": [{"when": ["app-server"], "steps": [
      {"receive": true}, {"send": {"id": "$id", "result": {"userAgent": "x"}}},
      {"receive": true},
      {"receive": true}, {"send": {"method": "note"}},
      {"send": {"id": "$id", "result": {"data": [{"model": "m1"}, {"model": "m2", "hidden": true}, {"model": " m3 "}],
                                        "nextCursor": "c1"}}},
      {"receive": true}, {"send": {"id": "$id", "result": {"data": [{"model": "m1"}, {"model": "m4"}]}}},
      {"readAll": true}]}]},
    "claude": {"cases": [{"when": ["--input-format"], "steps": [
      {"receive": true},
      {"send": {"type": "system", "subtype": "init"}},
      {"stdout": "not json\n"},
      {"send": {"type": "control_response", "response": {"request_id": "other", "subtype": "success", "response": {}}}},
      {"send": {"type": "control_response", "response": {"request_id": "models", "subtype": "success",
               "response": {"models": [{"value": "default"}, {"value": "opus[1m]", "resolvedModel": "x"},
                                       {"value": "sonnet", "resolvedModel": "claude-sonnet-4"}]}}}},
      {"readAll": true}]}]},
    "copilot": {"cases": [{"when": ["--stdio"], "framing": "content-length", "steps": [
      {"receive": true}, {"stdout": )" + json(fmt::format("content-length: {}\r\n\r\n{}", copilot_answer.size(),
                                                          copilot_answer)).dump() + R"(}, {"readAll": true}]}]},
    "cline": {"cases": [{"when": ["--acp"], "steps": [
      {"receive": true}, {"send": {"id": "$id", "result": {}}},
      {"receive": true}, {"send": {"id": "$id", "result": {"models": {"availableModels": [{"modelId": "a"}]}}}},
      {"readAll": true}]}]},
    "opencode": {"cases": [
      {"when": ["--refresh"], "steps": [{"stdout": "fresh/one\n"}]},
      {"when": ["models"], "steps": [{"stdout":
        "\u001b[1mProviders\u001b[0m\nzeta/one\nnoslash\nab\nx/y z\n\u001b[32mopenai/gpt-5\u001b[0m\nzeta/one\n"}]}]},
    "kilo": {"cases": [{"when": ["models"], "steps": [{"stdout": "a/b\n"}, {"exit": 1}]}]},
    "droid": {"cases": [{"when": ["exec", "--help"], "steps": [{"stdout":
      "Usage\nearly  x\nAvailable Models:\n  gpt-5  GPT\n  sonnet  S\nModel details:\n  late  x\n"}]}]},
    "goose": [{"stdout": "should not run\n"}],
    "*": [{"exit": 0}]
  })");
}

class ListAgentModelsTest : public ::testing::Test {
 protected:
  ListAgentModelsTest() {
    fixture.manage(state);
    agent_commands::register_agent_commands(fixture.table());
    std::filesystem::create_directories(project);
    workspaces::test::run_sql(*state->database,
                              fmt::format("INSERT INTO projects (id,path,name,repository_path,default_branch,kind,"
                                          "created_at) VALUES ('{}','{}','P','{}','main','folder','now')",
                                          project_id, project.string(), project.string()));
    std::ofstream(dir / "recording.json") << recordings().dump();
  }

  void install(std::initializer_list<std::string_view> programs) { testing::install_fake_agents(bin, programs); }

  json ask(json request) {
    if (!request.contains("global") && !request.contains("workspaceId")) request["projectId"] = project_id;
    return fixture.answer("phase_seven_list_agent_models", request);
  }

  std::vector<json> log() { return testing::read_fake_agent_log(dir / "log.jsonl"); }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path project = dir / "project";
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
  testing::ScopedEnvironment path{"PATH", testing::fake_agent_search_path(bin)};
  testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()};
  testing::ScopedEnvironment recording{"FAKE_AGENT_RECORDING", (dir / "recording.json").string()};
};

TEST_F(ListAgentModelsTest, CodexPagesThroughItsApplicationServer) {
  install({"codex"});
  const auto answer = ask({{"agent", "codex"}});
  EXPECT_EQ(answer["models"], json({"m1", "m3", "m4"}));
  EXPECT_EQ(answer["detail"], "Models reported by the CLI for its configured account and providers.");
  EXPECT_EQ(answer["source"], "cli");
  EXPECT_EQ(answer["state"], "ready");
  const auto started = log();
  ASSERT_GE(started.size(), 5U);
  EXPECT_EQ(started[0]["argv"], json({"-c", "features.plugins=false", "-c", "features.apps=false", "app-server"}));
  EXPECT_EQ(started[0]["cwd"], project.string());
  EXPECT_EQ(started[0]["env"]["NO_COLOR"], "1");
  EXPECT_EQ(started[1]["input"]["method"], "initialize");
  EXPECT_EQ(started[2]["input"], (json{{"method", "initialized"}, {"params", json::object()}}));
  EXPECT_EQ(started[3]["input"]["params"], (json{{"cursor", nullptr}, {"includeHidden", true}, {"limit", 200}}));
  EXPECT_EQ(started[4]["input"]["params"]["cursor"], "c1");
  EXPECT_EQ(started[4]["input"]["id"], 3);
}

// The model probe introduces itself as the thread runtime's client does.
TEST_F(ListAgentModelsTest, CodexIsGreetedAsEveryCodexClientGreetsIt) {
  install({"codex"});
  ask({{"agent", "codex"}});
  const auto started = log();
  ASSERT_GE(started.size(), 2U);
  EXPECT_EQ(started[1]["input"], agents::codex_initialize(1));
}

TEST_F(ListAgentModelsTest, ARepeatedCodexCursorFailsTheWholeList) {
  auto repeated = recordings();
  repeated["codex"]["cases"][0]["steps"][7]["send"]["result"]["nextCursor"] = "c1";
  std::ofstream(dir / "recording.json") << repeated.dump();
  install({"codex"});
  const auto answer = ask({{"agent", "codex"}});
  EXPECT_EQ(answer["models"], json::array());
  EXPECT_EQ(answer["state"], "unavailable");
  EXPECT_EQ(answer["source"], "manual");
  EXPECT_EQ(answer["detail"], failed_detail);
}

TEST_F(ListAgentModelsTest, AProbeWhoseProgramExitsAtOnceFailsAtOnce) {
  install({"cline"});
  std::ofstream(dir / "recording.json") << R"({"*": [{"exit": 0}]})";
  const auto started = std::chrono::steady_clock::now();
  const auto answer = ask({{"agent", "cline"}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(answer["state"], "unavailable");
  EXPECT_EQ(answer["detail"], failed_detail);
}

TEST_F(ListAgentModelsTest, ClaudeCopilotAndClineAnswerInTheirServiceModes) {
  install({"claude", "copilot", "cline"});
  testing::ScopedEnvironment nested("CLAUDECODE", "1");
  EXPECT_EQ(ask({{"agent", "claude"}})["models"], json({"opus[1m]", "claude-sonnet-4"}));
  EXPECT_EQ(ask({{"agent", "copilot"}})["models"], json({"gpt-5", "o4"}));
  EXPECT_EQ(ask({{"agent", "cline"}})["models"], json({"a"}));
  const auto started = log();
  EXPECT_FALSE(started[0]["env"].contains("CLAUDECODE"));
  EXPECT_EQ(started[1]["input"], (json{{"type", "control_request"},
                                       {"request_id", "models"},
                                       {"request", {{"subtype", "initialize"}, {"hooks", json::object()},
                                                    {"agents", json::object()}}}}));
  const auto session_new = std::ranges::find_if(started, [](const json& line) {
    return line.contains("input") && line["input"].is_object() && line["input"].value("method", "") == "session/new";
  });
  ASSERT_NE(session_new, started.end());
  EXPECT_EQ((*session_new)["input"]["params"], (json{{"cwd", project.string()}, {"mcpServers", json::array()}}));
}

TEST_F(ListAgentModelsTest, AnEmptyProbeListIsReady) {
  auto empty = recordings();
  empty["cline"]["cases"][0]["steps"][3]["send"]["result"]["models"]["availableModels"] = json::array();
  std::ofstream(dir / "recording.json") << empty.dump();
  install({"cline"});
  const auto answer = ask({{"agent", "cline"}});
  EXPECT_EQ(answer["models"], json::array());
  EXPECT_EQ(answer["state"], "ready");
  EXPECT_EQ(answer["source"], "cli");
}

TEST_F(ListAgentModelsTest, ListingCommandsAreParsedByKind) {
  install({"opencode", "kilo", "droid"});
  const auto listed = ask({{"agent", "opencode"}});
  EXPECT_EQ(listed["models"], json({"openai/gpt-5", "zeta/one"}));
  EXPECT_EQ(listed["detail"], "Models reported by CLI providers.");
  const auto refreshed = ask({{"agent", "opencode"}, {"refresh", true}});
  EXPECT_EQ(refreshed["models"], json({"fresh/one"}));
  EXPECT_EQ(refreshed["detail"], "Models refreshed from CLI providers.");
  EXPECT_EQ(ask({{"agent", "kilo"}})["state"], "unavailable");
  const auto droid = ask({{"agent", "droid"}});
  EXPECT_EQ(droid["models"], json({"gpt-5", "sonnet"}));
  EXPECT_EQ(droid["detail"], "Models reported by Droid.");
  std::vector<json> argvs;
  for (const auto& line : log()) {
    if (line.contains("argv")) argvs.push_back(line["argv"]);
  }
  EXPECT_EQ(argvs, (std::vector<json>{json({"models"}), json({"models", "--refresh"}), json({"models"}),
                                      json({"exec", "--help"})}));
}

TEST_F(ListAgentModelsTest, CataloguesWithoutModels) {
  install({"goose"});
  for (const char* agent : {"goose", "amp"}) {
    const auto answer = ask({{"agent", agent}});
    EXPECT_EQ(answer["detail"], "This adapter uses the model configured inside the CLI.");
    EXPECT_EQ(answer["models"], json::array());
    EXPECT_EQ(answer["source"], "manual");
    EXPECT_EQ(answer["state"], "unavailable");
    EXPECT_EQ(answer["agent"], agent);
  }
  const auto codex = ask({{"agent", "codex"}});
  EXPECT_EQ(codex["state"], "manual");
  EXPECT_EQ(codex["detail"], "This CLI accepts a model ID but does not expose a stable machine-readable model catalog.");
  EXPECT_EQ(log().size(), 0U);
  const auto written = nlohmann::ordered_json::parse(
      fixture.call_request("phase_seven_list_agent_models", {{"agent", "amp"}, {"global", true}}).answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent", "detail", "models", "refreshedAt", "source", "state"}));
  for (const char* agent : {"gemini", "aider", "deepseek"}) {
    EXPECT_EQ(fixture.failure("phase_seven_list_agent_models", {{"agent", agent}, {"global", true}}),
              (json{{"code", "AGENT_UNAVAILABLE"}, {"message", "A requested coding agent is not installed or compatible."}}));
  }
}

TEST_F(ListAgentModelsTest, AGlobalQuestionRunsInAPrivateFolderThatIsRemoved) {
  install({"opencode"});
  EXPECT_EQ(ask({{"agent", "opencode"}, {"global", true}})["models"], json({"openai/gpt-5", "zeta/one"}));
  const std::filesystem::path folder = log().at(0)["cwd"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_TRUE(folder.filename().string().starts_with("brindlemoor-models-"));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ListAgentModelsTest, RefusesRequestsThatNameNoSingleFolder) {
  const json invalid{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
  const std::vector<json> requests{
      {{"agent", "codex"}, {"global", true}, {"projectId", project_id}},
      {{"agent", "codex"}, {"global", true}, {"workspaceId", "w"}},
      {{"agent", "codex"}},
      {{"agent", "codex"}, {"projectId", project_id}, {"workspaceId", "w"}},
      {{"agent", "codex"}, {"projectId", "not-a-uuid"}},
      {{"agent", "codex"}, {"workspaceId", "a/b"}}};
  for (const auto& request : requests) {
    EXPECT_EQ(fixture.failure("phase_seven_list_agent_models", request), invalid) << request.dump();
  }
  EXPECT_EQ(fixture.failure("phase_seven_list_agent_models",
                            {{"agent", "codex"}, {"projectId", "00000000-0000-4000-8000-000000000000"}}),
            (json{{"code", "NOT_FOUND"}, {"message", "The requested task or agent run no longer exists."}}));
  EXPECT_EQ(fixture.failure("phase_seven_list_agent_models", {{"agent", "codex"}, {"workspaceId", "missing"}})["code"],
            "NOT_FOUND");
  for (const json& unreadable : {json{{"agent", "codex"}, {"global", true}, {"extra", 1}}, json{{"global", true}},
                                 json{{"agent", "Codex"}, {"global", true}}}) {
    EXPECT_FALSE(fixture.call_request("phase_seven_list_agent_models", unreadable).plain_failure().empty())
        << unreadable.dump();
  }
}

TEST_F(ListAgentModelsTest, AWorkspaceQuestionRunsInTheWorkspaceFolder) {
  install({"opencode"});
  workspaces::test::insert_workspace(*state->database, workspaces::test::StoredRow("ws"));
  workspaces::test::run_sql(*state->database,
                            fmt::format("UPDATE workspaces SET path = '{}' WHERE id = 'ws'", project.string()));
  EXPECT_EQ(ask({{"agent", "opencode"}, {"workspaceId", "ws"}})["state"], "ready");
  EXPECT_EQ(log().at(0)["cwd"], project.string());
}

}  // namespace
}  // namespace brindlemoor::runs
