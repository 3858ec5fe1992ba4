#include "runs/launch/agent_run_command.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "agents/agent_test_support.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using agents::AgentRunCommandOptions;
using nlohmann::json;
using Args = std::vector<std::string>;

const std::string task_prompt = "Fix the failing test";

class AgentRunCommandTest : public ::testing::Test {
 protected:
  AgentRunCommandTest() {
    testing::install_fake_agents(bin, {"codex", "claude", "opencode", "copilot", "cursor-agent", "gemini"});
    std::filesystem::create_directories(worktree);
    environment.path_directories = {bin};
    environment.variables = {{"PATH", bin.string()}, {"HOME", "/home/user"}};
  }

  std::expected<AgentRunCommand, std::uint8_t> build(AgentKind kind, const std::string& text,
                                                     AgentRunCommandOptions options = {}, bool resume = false,
                                                     bool read_only = false, bool full_access = false) {
    return build_agent_run_command(kind, text, options, resume, read_only, full_access, environment,
                                   testing::test_entry(worktree));
  }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path worktree = dir / "worktree";
  agents::LaunchEnvironment environment;
};

TEST_F(AgentRunCommandTest, CodexPutsItsMcpArgumentsBeforeThePrompt) {
  const auto fresh = build(AgentKind::Codex, task_prompt);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->program, bin / "codex");
  const Args& args = fresh->arguments;
  ASSERT_EQ(args.size(), 4U + 12U + 2U);
  EXPECT_EQ(Args(args.begin(), args.begin() + 4),
            (Args{"exec", "--json", "-c", "sandbox_workspace_write.network_access=false"}));
  EXPECT_EQ(args[4], "-c");
  EXPECT_EQ(Args(args.end() - 2, args.end()), (Args{"--", task_prompt}));
  EXPECT_EQ(fresh->environment.at("TERM"), "xterm-256color");
  EXPECT_EQ(fresh->environment.at("COLORTERM"), "truecolor");
  EXPECT_FALSE(fresh->config_guard);

  const auto full = build(AgentKind::Codex, task_prompt, {}, false, false, true);
  ASSERT_TRUE(full);
  // One approval flag only: Codex refuses a second beside its bypass.
  EXPECT_EQ(Args(full->arguments.begin(), full->arguments.begin() + 6),
            (Args{"exec", "--json", "-c", "sandbox_workspace_write.network_access=true",
                  "--dangerously-bypass-approvals-and-sandbox", "-c"}));
  EXPECT_EQ(std::ranges::count(full->arguments, "--approve-for-me"), 0);

  const auto resumed = build(AgentKind::Codex, task_prompt, {}, true, true, true);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(Args(resumed->arguments.begin(), resumed->arguments.begin() + 9),
            (Args{"exec", "--sandbox", "read-only", "resume", "--last", "--json", "-c",
                  "sandbox_workspace_write.network_access=false", "-c"}));
  EXPECT_EQ(std::ranges::count(resumed->arguments, "--approve-for-me"), 0);

  // The output schema goes in front of the prompt's "--", the effort too.
  const RunOutputFiles files{"/s/final.json", "/s/schema.json"};
  const auto schema = build_agent_run_command(AgentKind::Codex, "--help me", {.effort = "high"}, false, false, false,
                                              environment, testing::test_entry(worktree), files);
  ASSERT_TRUE(schema);
  EXPECT_EQ(Args(schema->arguments.end() - 6, schema->arguments.end()),
            (Args{"--output-schema", "/s/schema.json", "--output-last-message", "/s/final.json", "--", "--help me"}));
  EXPECT_EQ(std::ranges::count(schema->arguments, "model_reasoning_effort=\"high\""), 1);
}

TEST_F(AgentRunCommandTest, ClaudeTakesItsServersBeforeThePromptsEndOfOptions) {
  const auto command = build(AgentKind::Claude, task_prompt, {.session_id = "S"});
  ASSERT_TRUE(command);
  const Args& args = command->arguments;
  ASSERT_EQ(args.size(), 15U);
  EXPECT_EQ(Args(args.begin(), args.begin() + 10),
            (Args{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                  "--permission-mode", "acceptEdits", "--session-id", "S", "--mcp-config"}));
  EXPECT_TRUE(json::parse(args[10]).contains("mcpServers"));
  EXPECT_EQ(args[11], "--allowedTools");
  EXPECT_EQ(std::ranges::count(args[12], ','), 11);
  EXPECT_EQ(Args(args.begin() + 13, args.end()), (Args{"--", task_prompt}));
  EXPECT_EQ(build(AgentKind::Claude, task_prompt, {}, true)->arguments[7], "--continue");
  EXPECT_EQ(build(AgentKind::Claude, task_prompt, {.session_id = "S"}, true)->arguments[7], "--resume");
  EXPECT_EQ(build(AgentKind::Claude, task_prompt, {}, false, true)->arguments[6], "plan");
}

TEST_F(AgentRunCommandTest, CopilotNeedsItsPromptFlagAndCursorWritesItsFile) {
  const auto copilot = build(AgentKind::Copilot, task_prompt);
  ASSERT_TRUE(copilot);
  // The prompt rides with its flag, which Copilot reads whatever the prompt begins with.
  const auto flag = std::ranges::find(copilot->arguments, "--prompt=" + task_prompt);
  ASSERT_NE(flag, copilot->arguments.begin());
  ASSERT_NE(flag, copilot->arguments.end());
  EXPECT_TRUE(std::prev(flag)->starts_with("--additional-mcp-config="));
  // The last text equal to the prompt does not follow "--prompt".
  EXPECT_EQ(build(AgentKind::Copilot, "--output-format=json").error(), run_command_invalid);

  {
    const auto cursor = build(AgentKind::Cursor, task_prompt);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->arguments, (Args{"-p", "--output-format", "stream-json", "--approve-mcps", "--", task_prompt}));
    ASSERT_TRUE(cursor->config_guard);
    EXPECT_TRUE(std::filesystem::exists(worktree / ".cursor" / "mcp.json"));
  }
  EXPECT_FALSE(std::filesystem::exists(worktree / ".cursor" / "mcp.json"));
}

TEST_F(AgentRunCommandTest, RefusesBeforeWritingAnything) {
  for (const auto kind : {AgentKind::Gemini, AgentKind::Aider, AgentKind::DeepseekHarness}) {
    EXPECT_EQ(build(kind, task_prompt).error(), run_command_unstartable);
  }
  EXPECT_TRUE(std::filesystem::is_empty(worktree));
  EXPECT_EQ(build(AgentKind::Droid, task_prompt).error(), run_command_unstartable);  // not installed

  EXPECT_TRUE(build(AgentKind::Codex, std::string(20000, 'x')));
  const std::vector<std::pair<std::string, AgentRunCommandOptions>> invalid{
      {std::string(20001, 'x'), {}},
      {"  ab  ", {}},
      {task_prompt, {.model = "gpt\t5"}},
      {task_prompt, {.model = "gpt\u00a05"}},
      {task_prompt, {.model = std::string(401, 'm')}},
      {task_prompt, {.effort = "very high"}},
      {task_prompt, {.provider_id = "a/b"}},
      {task_prompt, {.state_folder = "relative"}},
      {task_prompt, {.session_id = "a b"}}};
  for (const auto& [text, options] : invalid) EXPECT_EQ(build(AgentKind::Codex, text, options).error(), run_command_invalid);
  const auto accepted = build(AgentKind::Codex, task_prompt, {.effort = "high", .model = std::string(400, 'm')});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(std::ranges::count(accepted->arguments, "model_reasoning_effort=\"high\""), 1);
}

TEST_F(AgentRunCommandTest, OpenCodeQualifiesItsModelAndTurnsUpdatesOff) {
  const auto qualified = build(AgentKind::Opencode, task_prompt, {.model = "m", .provider_id = "p"});
  ASSERT_TRUE(qualified);
  const auto model = std::ranges::find(qualified->arguments, "--model");
  ASSERT_NE(model, qualified->arguments.end());
  EXPECT_EQ(*std::next(model), "p/m");
  EXPECT_EQ(qualified->environment.at("OPENCODE_DISABLE_AUTOUPDATE"), "1");
  EXPECT_TRUE(json::parse(qualified->environment.at("OPENCODE_CONFIG_CONTENT")).contains("mcp"));
  const auto kept = build(AgentKind::Opencode, task_prompt, {.model = "a/b", .provider_id = "p"});
  EXPECT_EQ(*std::next(std::ranges::find(kept->arguments, "--model")), "a/b");
}

TEST(OpenCodeRunEnvironmentTest, GivesPrivateFoldersAndCarriesTheSignInOver) {
  testing::TempDir data;
  const std::string run_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  std::map<std::string, std::string> environment;
  EXPECT_EQ(prepare_opencode_run_environment(environment, data.path(), run_id,
                                             {{"OPENCODE_AUTH_CONTENT", R"({"p":{"key":"k"}})"}}),
            2);
  const auto folder = data / "opencode-runs" / run_id;
  EXPECT_EQ(environment.at("XDG_DATA_HOME"), (folder / "data").string());
  EXPECT_EQ(environment.at("XDG_STATE_HOME"), (folder / "state").string());
  EXPECT_EQ(environment.at("XDG_CACHE_HOME"), (folder / "cache").string());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "cache"));
  EXPECT_EQ(environment.at("OPENCODE_AUTH_CONTENT"), R"({"p":{"key":"k"}})");

  EXPECT_EQ(prepare_opencode_run_environment(environment, data.path(), run_id, {{"OPENCODE_AUTH_CONTENT", "[1]"}}), 0);
  EXPECT_EQ(prepare_opencode_run_environment(environment, data.path(), "not-a-uuid", {}), 0);

  testing::TempDir home;
  std::map<std::string, std::string> plain;
  EXPECT_EQ(prepare_opencode_run_environment(plain, data.path(), run_id, {{"HOME", home.path().string()}}), 2);
  EXPECT_FALSE(plain.contains("OPENCODE_AUTH_CONTENT"));
  const auto auth = home / ".local" / "share" / "opencode" / "auth.json";
  std::filesystem::create_directories(auth.parent_path());
  std::ofstream(auth) << R"({"a":")" << std::string(32769 - 8, 'x') << R"("})";
  ASSERT_EQ(std::filesystem::file_size(auth), 32769U);
  EXPECT_EQ(prepare_opencode_run_environment(plain, data.path(), run_id, {{"HOME", home.path().string()}}), 0);
  std::ofstream(auth) << R"({"a":"b"})";
  EXPECT_EQ(prepare_opencode_run_environment(plain, data.path(), run_id, {{"XDG_DATA_HOME", (home / ".local" / "share").string()}}), 2);
  EXPECT_EQ(plain.at("OPENCODE_AUTH_CONTENT"), R"({"a":"b"})");
}

TEST(RunOutputSchemaTest, WritesTheSchemaAndClearsAStaleResult) {
  testing::TempDir session;
  const auto nothing = write_run_output_schema(std::nullopt, session.path());
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  std::ofstream(session / "brindlemoor-final-output.json") << "{}";
  const auto files = write_run_output_schema(json{{"type", "object"}}, session.path());
  ASSERT_TRUE(files && *files);
  EXPECT_EQ((*files)->schema, session / "brindlemoor-output-schema.json");
  EXPECT_FALSE(std::filesystem::exists((*files)->final_output));
  EXPECT_EQ(json::parse(std::ifstream((*files)->schema)), (json{{"type", "object"}}));

  EXPECT_EQ(write_run_output_schema(json::array(), session.path()).error(), run_command_invalid);
  EXPECT_EQ(write_run_output_schema(json{{"d", std::string(65536, 'x')}}, session.path()).error(), run_command_invalid);
  std::filesystem::create_directory(session / "brindlemoor-final-output.json");
  EXPECT_EQ(write_run_output_schema(json::object(), session.path()).error(), run_files_failed);
}

TEST(AgentRunTerminalTest, TheRunsHiddenTerminal) {
  AgentRun run;
  run.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  run.agent = AgentKind::GrokBuild;
  run.model = "grok-4";
  AgentRunCommand command{"/bin/grok", {"-p", "x"}, {{"TERM", "xterm-256color"}}, agents::ConfigFileGuard{}};
  const auto request = build_agent_run_terminal_request(run, "/work/tree", std::move(command), true);
  EXPECT_EQ(request.terminal_id, run.id);
  EXPECT_EQ(request.tab_id, run.id);
  EXPECT_EQ(request.workspace_id, "agent-run:" + run.id);
  EXPECT_EQ(request.name, "GrokBuild agent run");
  EXPECT_EQ(request.kind, "grok");
  EXPECT_EQ(request.profile_id, "agent-run-" + run.id);
  EXPECT_EQ(request.program, "/bin/grok");
  EXPECT_EQ(request.working_folder, "/work/tree");
  EXPECT_EQ(request.model, "grok-4");
  EXPECT_EQ(request.permission_mode, "yolo");
  EXPECT_EQ(request.cols, 500);
  EXPECT_EQ(request.rows, 200);
  EXPECT_TRUE(request.config_guard);
  EXPECT_EQ(agent_run_terminal_failure_kind("INVALID_TERMINAL_REQUEST"),
            (AgentRunStartFailureKind{"terminal-start", "invalid-request"}));
  EXPECT_EQ(agent_run_terminal_failure_kind("TERMINAL_NOT_FOUND").code, "unavailable");
  EXPECT_EQ(agent_run_terminal_failure_kind("OTHER").code, "operation-failed");
}

TEST(OpencodeAuthContentTest, OnlyOneJsonObjectOfAtMost32768BytesIsHandedOn) {
  const std::string padded = R"({"a":")" + std::string(32768 - 8, 'x') + R"("})";
  ASSERT_EQ(padded.size(), 32768U);
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {" \n{}\r\n ", true},
      {padded, true},
      {padded + " ", false},
      {"", false},
      {"[]", false},
      {"null", false},
      {R"("text")", false},
      {"{}{}", false},
      {"{} x", false},
      {std::string("{\"a\":\"b\0\"}", 10), false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_opencode_auth_content(text), valid) << text.substr(0, 40);
}

}  // namespace
}  // namespace brindlemoor::runs
