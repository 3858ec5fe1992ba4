#include "personal_agents/tools/agent_tools.hpp"

#include "agent_folder_test_support.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "personal_agents/tools/agent_tool_catalogue.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_tools_test {

using nlohmann::json;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

json failed(std::string_view message) { return {{"failed", message}}; }
json ok(json value) { return {{"ok", std::move(value)}}; }

class AgentTools : public test::AgentFolderTest {
 protected:
  AgentTools() { write_agent(agent_id, agent); }

  json call(std::string_view name, json arguments = json::object()) {
    return call_request({{"name", name}, {"arguments", std::move(arguments)}});
  }
  json call_request(const json& request) {
    AgentToolCall tool_call{.service = *service,
                            .data_folder = data,
                            .agent = agent,
                            .group_id = std::nullopt,
                            .collaboration_depth = 0,
                            .cancel = nullptr,
                            .collaboration_count = count};
    auto result = dispatch_personal_agent_tool(tool_call, request);
    return result ? ok(*result) : failed(result.error());
  }

  std::filesystem::path memory() const { return agent_folder(agent_id) / "files" / "MEMORY.md"; }
  void write_memory(const std::string& bytes) const { ASSERT_TRUE(platform::write_file_bytes(memory(), bytes)); }
  json presented() {
    std::lock_guard lock(service->presentations->mutex);
    return service->presentations->presented[std::string(agent_id)];
  }

  json agent = {{"id", agent_id}, {"name", "Ada"}};
  std::uint32_t count = 0;
};

TEST_F(AgentTools, OnlyTheBuiltToolsAnswerByTheirExactName) {
  write_memory("# Memory\n");
  EXPECT_EQ(call("read_memory"), ok({{"content", "# Memory\n"}}));
  for (const json& request : {json::object(), json{{"name", "REMEMBER"}}, json{{"name", 3}}, json("read_memory"),
                              json{{"name", "listAgents"}}, json{{"name", "SAVE_ROUTINE"}}}) {
    EXPECT_EQ(call_request(request), failed("Unknown agent tool.")) << request;
  }
}

TEST_F(AgentTools, MemoryIsReadAndExtendedWithinItsLimit) {
  const std::string too_large = "Memory is too large. Read and organize MEMORY.md using file tools.";
  write_memory(std::string(128'000, 'm'));
  EXPECT_EQ(call("read_memory"), ok({{"content", std::string(128'000, 'm')}}));
  write_memory(std::string(128'001, 'm'));
  EXPECT_EQ(call("read_memory"), failed(too_large));
  EXPECT_EQ(call("remember", {{"note", "x"}}), failed(too_large));

  write_memory(std::string(127'990, 'm'));
  EXPECT_EQ(call("remember", {{"note", "0123456789x"}}), failed("Organize MEMORY.md before adding more notes."));
  EXPECT_EQ(call("remember", {{"note", "  0123456789\t"}}), ok({{"remembered", true}}));
  EXPECT_EQ(read_text(memory()), std::string(127'990, 'm') + "\n- 0123456789\n");
  EXPECT_EQ(call("read_memory"), failed(too_large));

  write_memory("# Memory");
  for (const json& note : {json("   "), json(std::string(4'001, 'n')), json(5), json()}) {
    EXPECT_EQ(call("remember", {{"note", note}}), failed("Enter a valid note (up to 4000 characters).")) << note;
  }
  EXPECT_EQ(call("remember", {{"note", "first"}}), ok({{"remembered", true}}));
  EXPECT_EQ(call("remember", {{"note", "second"}}), ok({{"remembered", true}}));
  EXPECT_EQ(read_text(memory()), "# Memory\n- first\n\n- second\n");

  write_memory("\xff");
  EXPECT_EQ(call("read_memory"), failed("Memory could not be read."));

  std::filesystem::remove(memory());
  EXPECT_EQ(call("read_memory"), failed("The file does not exist."));
  EXPECT_EQ(call("remember", {{"note", "x"}}), failed("The file does not exist."));
  EXPECT_FALSE(std::filesystem::exists(memory()));
}

TEST_F(AgentTools, PresentationsAreCheckedAndEachCallIsANewRevision) {
  ASSERT_TRUE(platform::write_file_bytes(agent_folder(agent_id) / "files" / "report.md", "# Report"));
  struct Case {
    std::string tool;
    json arguments;
    std::string message;
  };
  const std::string choose_inside = "Choose a file inside this agent's files folder.";
  const std::string without_credentials = "Enter an HTTP or HTTPS URL without credentials.";
  const Case refused[] = {
      {"show_document", {{"path", "../x"}}, choose_inside},
      {"show_document", {{"path", "a\\b.md"}}, choose_inside},
      {"show_document", {{"path", "c:report.md"}}, choose_inside},
      {"show_document", {{"path", "missing.md"}}, "The file does not exist."},
      {"show_document", {{"path", " "}}, "Enter a valid path (up to 2000 characters)."},
      {"show_browser", {{"url", "ftp://x.example"}}, without_credentials},
      {"show_browser", {{"url", "https://u:p@x.example"}}, without_credentials},
      {"show_browser", {{"url", "https://u@x.example"}}, without_credentials},
      {"show_browser", {{"url", "not a url"}}, "Enter an HTTP or HTTPS URL."},
      {"show_browser", json::object(), "Enter a valid url (up to 2048 characters)."},
  };
  for (const auto& test : refused) {
    EXPECT_EQ(call(test.tool, test.arguments), failed(test.message)) << test.arguments;
  }
  EXPECT_EQ(presented(), nullptr);

  EXPECT_EQ(call("show_document", {{"path", " report.md "}}), ok({{"shown", true}}));
  const json first = presented();
  EXPECT_EQ(call("show_document", {{"path", "report.md"}}), ok({{"shown", true}}));
  const json second = presented();
  EXPECT_EQ(second["kind"], "file");
  EXPECT_EQ(second["target"], "report.md");
  EXPECT_EQ(first["target"], "report.md");
  EXPECT_TRUE(support::is_uuid_v4(second["revision"].get<std::string>()));
  EXPECT_NE(first["revision"], second["revision"]);

  EXPECT_EQ(call("show_browser", {{"url", " HTTPS://Example.com/a b "}}), ok({{"shown", true}}));
  EXPECT_EQ(presented()["kind"], "browser");
  EXPECT_EQ(presented()["target"], "HTTPS://Example.com/a b");
  EXPECT_EQ(call("show_agent_browser", "ignored"), ok({{"shown", true}}));
  EXPECT_EQ(presented()["kind"], "live-browser");
  EXPECT_EQ(presented()["target"], "");

  // The detail view shows the last presentation.
  auto detail = read_agent_detail(*service, data, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ((*detail)["presentation"], presented());
}

TEST(AgentToolCatalogue, TenToolsWithClosedSchemasInTheirListedOrder) {
  const json tools = build_personal_agent_mcp_tool_schemas();
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.push_back(tool["name"].get<std::string>());
    EXPECT_TRUE(tool["description"].is_string());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
    EXPECT_TRUE(tool["inputSchema"]["properties"].is_object());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"read_memory", "remember", "list_routines", "save_routine",
                                             "set_routine_enabled", "list_agents", "message_agent",
                                             "show_agent_browser", "show_document", "show_browser"}));
  const json& routine = tools[3]["inputSchema"];
  EXPECT_EQ(routine["required"], (json{"name", "prompt", "scheduleKind", "scheduleValue"}));
  EXPECT_EQ(routine["properties"]["scheduleKind"],
            (json{{"type", "string"}, {"enum", {"daily", "weekly", "interval"}}}));
  EXPECT_EQ(routine["properties"]["timezone"], (json{{"type", "string"}}));
  EXPECT_EQ(tools[4]["inputSchema"]["properties"]["enabled"], (json{{"type", "boolean"}}));
  EXPECT_EQ(tools[0]["inputSchema"],
            (json{{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}}));
  EXPECT_EQ(tools[8]["description"], "Show a file from your files folder beside the user's chat. Use a relative path.");
}

}  // namespace brindlemoor::personal_agents::agent_tools_test
