#include "personal_agents/runtime/model_probe.hpp"

#include "platform/file_bytes.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::probe_test {

using nlohmann::json;
using test::install_fake_runtime;
using test::RuntimeEnvironment;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

json send_step(json message) { return {{"send", std::move(message)}}; }
const json receive{{"receive", true}};
const json wait_for_end{{"readAll", true}};

json response(int id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

json session_result() {
  return {{"sessionId", "s1"},
          {"models",
           {{"availableModels", json::array({{{"modelId", " m1 "}, {"name", "One"}}, {{"modelId", "m1"}}})},
            {"currentModelId", "m1"}}}};
}

// The runtime's side of a probe that ends well: initialize, then session/new.
json answering_steps() {
  return json::array({receive, send_step(response(1, {{"protocolVersion", 1}})), receive,
                      send_step(response(2, session_result())), wait_for_end});
}

class ModelProbe : public ::testing::Test {
 protected:
  ModelProbe() { install_fake_runtime(environment.bin, "hermes"); }

  // Every runtime name replays `steps`.
  void runtime_steps(const json& steps) {
    const auto file = dir / "recording.json";
    ASSERT_TRUE(platform::write_file_bytes(file, json{{"*", steps}}.dump()));
    environment.set("FAKE_AGENT_RECORDING", file.string());
  }

  // What the runtime read, in order (null: its input ended).
  json inputs() {
    auto read = json::array();
    for (auto& record : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (record.contains("input")) read.push_back(record["input"]);
    }
    return read;
  }

  json start() {
    for (auto& record : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (record.contains("argv")) return record;
    }
    return nullptr;
  }

  bool probes_left() {
    std::error_code error;
    return !std::filesystem::is_empty(data / "agent-model-probes", error) && !error;
  }

  testing::TempDir dir;
  RuntimeEnvironment environment{dir};
  std::filesystem::path data = dir / "data";
};

TEST_F(ModelProbe, ListsTheModelsTheNewSessionAnnounces) {
  runtime_steps(answering_steps());
  const auto models = probe_runtime_models(data, "hermes", "");
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(*models, json::parse(R"({"currentModelId":"m1","models":[{"id":"m1","name":"One","description":""}]})"));

  const auto read = inputs();
  ASSERT_GE(read.size(), 2U);
  EXPECT_EQ(read[0], json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,
      "clientInfo":{"name":"Brindlemoor","version":"0.1.8"},
      "clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})"));
  EXPECT_EQ(read[1]["method"], "session/new");
  EXPECT_EQ(read[1]["id"], 2);
  EXPECT_EQ(read[1]["params"]["mcpServers"], json::array());
  const auto launched = start();
  EXPECT_EQ(launched["argv"], json::array({"acp"}));
  const std::filesystem::path cwd = read[1]["params"]["cwd"].get<std::string>();
  EXPECT_EQ(cwd.filename(), "files");
  EXPECT_EQ(cwd.parent_path().parent_path(), data / "agent-model-probes");
  EXPECT_FALSE(probes_left());
}

TEST_F(ModelProbe, RequestsOfTheRuntimeAreRefusedAndTheProbeGoesOn) {
  runtime_steps(
      json::array({receive,
                   send_step({{"jsonrpc", "2.0"},
                         {"id", "perm"},
                         {"method", "session/request_permission"},
                         {"params", {{"options", json::array()}}}}),
                   receive, send_step({{"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", {}}}),
                   send_step({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "fs/read_text_file"}}), receive,
                   send_step(response(1, json::object())), receive, send_step(response(2, session_result())), wait_for_end}));
  const auto models = probe_runtime_models(data, "hermes", "");
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ((*models)["currentModelId"], "m1");
  const auto read = inputs();
  ASSERT_GE(read.size(), 4U);
  EXPECT_EQ(read[1], json::parse(R"({"jsonrpc":"2.0","id":"perm","result":{"outcome":{"outcome":"cancelled"}}})"));
  EXPECT_EQ(read[2], json::parse(R"({"jsonrpc":"2.0","id":9,
      "error":{"code":-32601,"message":"Not supported during model discovery"}})"));
  EXPECT_EQ(read[3]["method"], "session/new");
}

TEST_F(ModelProbe, FailuresOfTheRuntimeAreNamedAndLeaveNoProbeFolder) {
  struct Case {
    json steps;
    std::string message;
  };
  const Case cases[] = {
      {json::array({receive, send_step({{"jsonrpc", "2.0"}, {"id", "$id"}, {"error", {{"code", -1}, {"message", "no"}}}}),
                    wait_for_end}),
       "The runtime could not list models. Check its provider setup, then refresh."},
      {json::array({receive, json{{"exit", 0}}}),
       "The runtime closed during model discovery. Check its provider setup."},
      {json::array({receive, send_step(response(1, json::object())), receive, json{{"exit", 3}}}),
       "The runtime closed during model discovery. Check its provider setup."},
  };
  for (const auto& test : cases) {
    runtime_steps(test.steps);
    const auto models = probe_runtime_models(data, "hermes", "");
    EXPECT_EQ(models ? models->dump() : models.error(), test.message) << test.steps;
    EXPECT_FALSE(probes_left());
  }
}

TEST_F(ModelProbe, AResponseWhoseIdIsNotTheIntegerOneIsIgnored) {
  runtime_steps(
      json::array({receive, json{{"stdout", "{\"jsonrpc\":\"2.0\",\"id\":1.0,\"result\":{}}\n"}},
                   send_step(response(3, json::object())), receive, send_step(response(2, session_result())), wait_for_end}));
  const auto models = probe_runtime_models(data, "hermes", "", std::chrono::seconds(2));
  EXPECT_EQ(models ? models->dump() : models.error(), "Model discovery timed out. Retry, or use the runtime default.");
  for (const auto& input : inputs()) {
    EXPECT_TRUE(input.is_null() || input.value("method", "") == "initialize") << input;
  }
  EXPECT_FALSE(probes_left());
}

TEST_F(ModelProbe, OnlyTheTwoRuntimesAreProbed) {
  for (const auto runtime : {"Hermes", "", "codex"}) {
    EXPECT_EQ(probe_runtime_models(data, runtime, "").error(), "Choose Hermes Agent or Goose.");
  }
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(ModelProbe, AnAgentOnTheSameRuntimeLendsItsProviderSettings) {
  // The runtime shows which provider settings its home holds.
  const auto seen = dir / "seen-config.yaml";
  environment.set("SEEN_CONFIG", seen.string());
  auto steps = answering_steps();
  steps.insert(steps.begin(),
               json{{"run", json::array({"node", "-e",
                                         "require('fs').copyFileSync(process.env.HERMES_HOME + '/config.yaml', "
                                         "process.env.SEEN_CONFIG)"})}});
  runtime_steps(steps);
  const auto user = dir / "user-hermes";
  std::filesystem::create_directories(user);
  ASSERT_TRUE(platform::write_file_bytes(user / "config.yaml", "user\n"));
  environment.set("HERMES_HOME", user.string());
  const auto agent = data / "agents" / std::string(agent_id);
  std::filesystem::create_directories(agent / "runtime" / "hermes");
  ASSERT_TRUE(platform::write_file_bytes(agent / "runtime" / "hermes" / "config.yaml", "agent\n"));

  struct Case {
    std::string agent_runtime;
    std::string id;
    std::string config;
  };
  const Case cases[] = {{"hermes", std::string(agent_id), "agent\n"},
                        {"goose", std::string(agent_id), "user\n"},
                        {"hermes", "", "user\n"}};
  for (const auto& test : cases) {
    ASSERT_TRUE(platform::write_file_bytes(agent / "settings.json", json{{"runtime", test.agent_runtime}}.dump()));
    std::filesystem::remove(seen);
    const auto models = probe_runtime_models(data, "hermes", test.id);
    ASSERT_TRUE(models) << models.error();
    EXPECT_EQ(platform::read_file_bytes(seen).value_or("<none>"), test.config) << test.agent_runtime << test.id;
  }
  EXPECT_EQ(platform::read_file_bytes(agent / "runtime" / "hermes" / "config.yaml").value_or(""), "agent\n");
  EXPECT_EQ(probe_runtime_models(data, "hermes", "not an id").error(), "The agent identifier is invalid.");
  EXPECT_FALSE(probes_left());
}

}  // namespace brindlemoor::personal_agents::probe_test
