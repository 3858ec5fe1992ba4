#include "agent_command_test_support.hpp"
#include "platform/file_bytes.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::saving_test {

using nlohmann::json;
using test::failed;

constexpr std::string_view memory_text = "# Memory\n\nKeep useful preferences, decisions, and ongoing work here.\n";

json valid_draft() {
  return {{"name", "  Ada  "},
          {"title", "Researcher"},
          {"description", ""},
          {"model", ""},
          {"runtime", "hermes"},
          {"face", {{"locked", false}, {"shape", "round"}, {"eyes", "dots"}, {"color", "#aBcDeF"}, {"hat", 1}}}};
}

json save_request(json draft) { return {{"operation", "save"}, {"draft", std::move(draft)}}; }

std::string file_text(const std::filesystem::path& path) {
  auto bytes = platform::read_file_bytes(path);
  return bytes ? *bytes : std::string("<unreadable>");
}

class AgentSaving : public test::AgentCommandTest {
 protected:
  AgentSaving() {
    test::install_fake_runtime(environment.bin, "hermes");
    environment.use_recording("check_ready.json");
    std::filesystem::create_directories(user_hermes);
    EXPECT_TRUE(platform::write_file_bytes(user_hermes / "config.yaml", "model: user\n"));
    EXPECT_TRUE(platform::write_file_bytes(user_hermes / ".env", "KEY=user\n"));
    environment.set("HERMES_HOME", user_hermes.string());
  }

  std::filesystem::path agent_folder(const json& agent) { return data / "agents" / agent["id"].get<std::string>(); }

  std::filesystem::path user_hermes = dir / "user-hermes";
};

TEST_F(AgentSaving, EveryRefusalComesBeforeAnythingIsWritten) {
  struct Case {
    const char* member;
    json value;  // null: the member is removed
    std::string message;
  };
  const Case cases[] = {
      {"name", "   ", "Enter a valid name (up to 80 characters)."},
      {"title", nullptr, "The title is invalid."},
      {"description", std::string(8001, 'd'), "The description is invalid."},
      {"model", std::string("m\0", 2), "The model is invalid."},
      {"face", json{{"locked", false}, {"shape", "Round"}, {"eyes", "dots"}}, "The face settings are invalid."},
      {"face", json{{"locked", 1}, {"shape", "round"}, {"eyes", "dots"}}, "The face settings are invalid."},
      {"face", json{{"locked", true}, {"shape", "round"}, {"eyes", "dots"}, {"seed", std::string(257, 's')}},
       "The face settings are invalid."},
      {"face", json{{"locked", true}, {"shape", "round"}, {"eyes", "dots"}, {"color", "#12345"}},
       "The face color is invalid."},
      {"face", json{{"locked", true}, {"shape", "round"}, {"eyes", "dots"}, {"color", "123456a"}},
       "The face color is invalid."},
      {"reasoningEffort", 5, "The reasoning effort is invalid."},
      {"reasoningEffort", "turbo", "Choose a supported reasoning effort for Hermes."},
      {"timezone", "Europe/london", "Choose a valid timezone."},
      {"runtime", "Hermes", "Choose Hermes Agent or Goose."},
      {"runtime", "goose", "Install Goose before creating an agent, then choose Check again."},
  };
  for (const auto& test : cases) {
    auto draft = valid_draft();
    if (test.value.is_null()) {
      draft.erase(test.member);
    } else {
      draft[test.member] = test.value;
    }
    EXPECT_EQ(call(save_request(draft)), failed(test.message)) << test.member << " " << test.value;
  }
  auto goose_effort = valid_draft();
  goose_effort["runtime"] = "goose";
  goose_effort["reasoningEffort"] = "high";
  EXPECT_EQ(call(save_request(goose_effort)), failed("Choose a supported reasoning effort for Hermes."));
  goose_effort["reasoningEffort"] = "";
  EXPECT_EQ(call(save_request(goose_effort)),
            failed("Install Goose before creating an agent, then choose Check again."));
  EXPECT_EQ(call({{"operation", "save"}}), failed("Enter a valid name (up to 80 characters)."));
  EXPECT_FALSE(std::filesystem::exists(data / "agents"));
}

TEST_F(AgentSaving, ANewAgentGetsItsRecordMemoryAndProviderSettings) {
  const auto agent = ok(save_request(valid_draft()));
  const auto id = agent["id"].get<std::string>();
  EXPECT_TRUE(support::is_uuid_v4(id));
  EXPECT_EQ(support::to_string(*support::parse_uuid(id)), id);
  EXPECT_EQ(agent["name"], "Ada");
  EXPECT_EQ(agent["timezone"], "UTC");
  EXPECT_EQ(agent["reasoningEffort"], "");
  EXPECT_EQ(agent["status"], "idle");
  EXPECT_EQ(agent["preview"], "");
  EXPECT_EQ(agent["skillIds"], json::array());
  EXPECT_EQ(agent["pluginIds"], json::array());
  EXPECT_EQ(agent["face"], valid_draft()["face"]);
  EXPECT_EQ(agent["folder"], agent_folder(agent).string());
  EXPECT_EQ(agent["createdAt"], agent["updatedAt"]);
  EXPECT_TRUE(agent["createdAt"].get<std::string>().find("+00:00") != std::string::npos);

  const auto folder = agent_folder(agent);
  EXPECT_EQ(json::parse(file_text(folder / "settings.json")), agent);
  EXPECT_EQ(file_text(folder / "files" / "MEMORY.md"), memory_text);
  EXPECT_EQ(memory_text.size(), 69U);
  // What an agent keeps is its user's alone.
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(folder / "files" / "MEMORY.md").permissions(),
            perms::owner_read | perms::owner_write);
  for (const auto& made : {folder, folder / "files", folder / "runtime"}) {
    EXPECT_EQ(std::filesystem::status(made).permissions(), perms::owner_all) << made;
  }
  EXPECT_EQ(file_text(folder / "runtime" / "hermes" / "config.yaml"), "model: user\n");
  EXPECT_EQ(file_text(folder / "runtime" / "hermes" / ".env"), "KEY=user\n");
  EXPECT_EQ(ok({{"operation", "files"}, {"id", id}}), json::array({"MEMORY.md"}));
}

TEST_F(AgentSaving, AnEditKeepsWhatTheDraftDoesNotSetUnderAnyFormOfTheId) {
  const auto created = ok(save_request(valid_draft()));
  const auto folder = agent_folder(created);
  auto stored = created;
  stored["preview"] = "Last words";
  stored["pinned"] = json{{"by", "user"}};
  ASSERT_TRUE(platform::write_file_bytes(folder / "settings.json", stored.dump()));
  ASSERT_TRUE(platform::write_file_bytes(folder / "files" / "MEMORY.md", "remembered"));

  auto draft = valid_draft();
  draft["name"] = "Grace";
  draft["reasoningEffort"] = "high";
  draft["timezone"] = "Europe/London";
  auto upper = created["id"].get<std::string>();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const auto edited = ok({{"operation", "save"}, {"id", upper}, {"draft", draft}});

  EXPECT_EQ(edited["id"], created["id"]);
  EXPECT_EQ(edited["name"], "Grace");
  EXPECT_EQ(edited["reasoningEffort"], "high");
  EXPECT_EQ(edited["timezone"], "Europe/London");
  EXPECT_EQ(edited["createdAt"], created["createdAt"]);
  EXPECT_EQ(edited["preview"], "Last words");
  EXPECT_EQ(edited["pinned"], stored["pinned"]);
  EXPECT_EQ(json::parse(file_text(folder / "settings.json")), edited);
  EXPECT_EQ(file_text(folder / "files" / "MEMORY.md"), "remembered");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "agents"), {}), 1);
}

TEST_F(AgentSaving, AnAgentThatIsWorkingMissingOrArchivedIsNotEdited) {
  const auto created = ok(save_request(valid_draft()));
  const auto id = created["id"].get<std::string>();
  ASSERT_TRUE(service->agent_workers->lock().insert(id, {}));
  EXPECT_EQ(call({{"operation", "save"}, {"id", id}, {"draft", valid_draft()}}),
            failed("Wait for this agent to finish before editing its settings."));
  service->agent_workers->lock().erase(id);

  EXPECT_EQ(call({{"operation", "save"}, {"id", support::new_uuid_text()}, {"draft", valid_draft()}}),
            failed("The saved agent could not be read."));
  EXPECT_EQ(call({{"operation", "save"}, {"id", "not an id"}, {"draft", valid_draft()}}),
            failed("The agent identifier is invalid."));
  auto archived = created;
  archived["archived"] = true;
  ASSERT_TRUE(platform::write_file_bytes(agent_folder(created) / "settings.json", archived.dump()));
  EXPECT_EQ(call({{"operation", "save"}, {"id", id}, {"draft", valid_draft()}}), failed("This agent is archived."));
  EXPECT_EQ(json::parse(file_text(agent_folder(created) / "settings.json")), archived);
}

TEST_F(AgentSaving, APlugInChosenBeforeStaysWhenItIsNoLongerReady) {
  sql("INSERT INTO plugin_connections (id, plugin_id, name, transport, connected, enabled, tool_policy, created_at, "
      "updated_at) VALUES ('p1', 'tool', 'Tool', 'stdio', 1, 1, 'ask', 'c', 'u')");
  auto draft = valid_draft();
  draft["pluginIds"] = json::array({"p1"});
  const auto created = ok(save_request(draft));
  EXPECT_EQ(created["pluginIds"], json::array({"p1"}));

  sql("UPDATE plugin_connections SET connected = 0");
  EXPECT_EQ(call(save_request(draft)),
            failed("A selected skill or connection needs setup. Refresh the list and choose an available capability."));
  EXPECT_EQ(ok({{"operation", "save"}, {"id", created["id"]}, {"draft", draft}})["pluginIds"], json::array({"p1"}));
}

}  // namespace brindlemoor::personal_agents::saving_test
