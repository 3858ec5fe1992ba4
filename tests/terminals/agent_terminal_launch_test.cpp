#include "terminals/launch/agent_terminal_launch.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminal_test_support.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
#include "terminals/launch/agent_launch_traits.hpp"
#include "terminals/launch/assigned_skills.hpp"
#include "terminals/launch/powershell_codex.hpp"

#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;
using Kind = TerminalProfileKind;
using Args = std::vector<std::string>;

const Args codex_tui_options{"-c", "tui.alternate_screen=\"always\"", "-c",
                             "tui.terminal_title=[\"app-name\",\"thread-id\",\"thread-title\"]"};

// Every agent program as a do-nothing script on PATH, and a process
// environment that asks for other terminal settings.
class AgentLaunchBuilder : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_idle_agent_programs(programs.path()); }

  AgentTerminalLaunch launch(Kind kind) const {
    AgentTerminalLaunch input;
    input.terminal_id = terminal_id;
    input.workspace_id = "workspace";
    input.tab_id = support::new_uuid_text();
    input.name = "Terminal";
    input.terminal_kind = kind;
    input.profile_id = std::string(profile_kind_id(kind));
    input.working_folder = capabilities.path();
    input.capabilities_root = capabilities.path();
    return input;
  }

  TerminalLaunchRequest built(AgentTerminalLaunch input) const {
    auto request = build_agent_terminal_launch(std::move(input));
    EXPECT_TRUE(request) << (request ? "" : request.error().code);
    return request ? std::move(*request) : TerminalLaunchRequest{};
  }

  std::filesystem::path skills_file() const {
    return capabilities.path() / "terminal-capabilities" / terminal_id / "assigned-skills.md";
  }

  TempDir programs;
  TempDir capabilities;
  ScopedEnvironment path{"PATH", programs.path().string() + ":/usr/bin:/bin"};
  ScopedEnvironment term{"TERM", "dumb"};
  ScopedEnvironment colour{"COLORTERM", "16"};
  ScopedEnvironment term_program{"TERM_PROGRAM", "other"};
  std::string terminal_id = support::new_uuid_text();
};

TEST_F(AgentLaunchBuilder, EveryLaunchSetsTheTerminalVariablesAndFixedValues) {
  for (const auto kind : {Kind::powershell, Kind::cmd, Kind::git_bash, Kind::codex, Kind::claude, Kind::opencode,
                          Kind::copilot, Kind::goose, Kind::cline, Kind::amp, Kind::cursor, Kind::droid, Kind::grok,
                          Kind::antigravity, Kind::omp, Kind::command_code, Kind::pi, Kind::kilo}) {
    const auto request = built(launch(kind));
    const auto kind_id = profile_kind_id(kind);
    EXPECT_EQ(request.environment.at("TERM"), "xterm-256color") << kind_id;
    EXPECT_EQ(request.environment.at("COLORTERM"), "truecolor") << kind_id;
    EXPECT_EQ(request.environment.at("TERM_PROGRAM"), "brindlemoor") << kind_id;
    EXPECT_EQ(request.kind, kind_id);
    EXPECT_EQ(request.cols, 80);
    EXPECT_EQ(request.rows, 30);
    EXPECT_EQ(request.title_mode, 2);
    EXPECT_TRUE(validate_terminal_launch_request(request)) << kind_id;
  }
  // Codex here is no "codex.exe": the shell gets no wrapper function; without pwsh
  // the login shell runs, which must not get pwsh's option.
  ScopedEnvironment shell{"SHELL", "/bin/sh"};
  EXPECT_EQ(built(launch(Kind::powershell)).args, Args{});
  testing::write_script(programs.path() / "pwsh", "exit 0");
  EXPECT_EQ(built(launch(Kind::powershell)).args, Args{"-NoLogo"});
}

TEST(PowerShellCodexFunction, QuotesItsArgumentsAndResumesAUuidConversation) {
  EXPECT_EQ(quote_powershell_text("it's"), "'it''s'");
  EXPECT_TRUE(is_codex_exe("/tools/Codex.EXE"));
  EXPECT_FALSE(is_codex_exe("/tools/codex"));

  AgentTerminalContext fresh;
  fresh.initial_output = "old";
  const auto text = build_powershell_codex_function("/tools/codex.exe", {"-c", "a='b'"}, fresh);
  EXPECT_TRUE(text.starts_with("function global:codex {\n"));
  EXPECT_TRUE(text.ends_with("\n        }"));
  EXPECT_NE(text.find("$brindlemoorCodexArgs = @('-c','a=''b''') + @($args);"), std::string::npos);
  EXPECT_NE(text.find("& '/tools/codex.exe' @brindlemoorCodexArgs"), std::string::npos);
  EXPECT_EQ(fresh.initial_output, "old");

  AgentTerminalContext resumed;
  resumed.initial_output = "old";
  resumed.agent_session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  resumed.has_user_input = true;
  resumed.resume_session = true;
  EXPECT_TRUE(build_powershell_codex_function("/tools/codex.exe", {}, resumed)
                  .ends_with("}; codex resume '0f8fad5b-d9cb-469f-a165-70867728950e'"));
  EXPECT_TRUE(resumed.initial_output.empty());
}

TEST_F(AgentLaunchBuilder, KindsWithoutAnAdapterAreRefusedBeforeAnythingIsWritten) {
  for (const auto kind : {Kind::custom, Kind::gemini, Kind::aider, Kind::deepseek}) {
    auto input = launch(kind);
    input.context.assigned_skills_text = "# Skill";
    const auto request = build_agent_terminal_launch(input);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().code, "INVALID_TERMINAL_REQUEST");
  }
  EXPECT_FALSE(std::filesystem::exists(capabilities.path() / "terminal-capabilities"));

  auto other_profile = launch(Kind::goose);
  other_profile.model = "some-model";  // Goose takes no model
  const auto refused = build_agent_terminal_launch(other_profile);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "TERMINAL_OPERATION_FAILED");
}

TEST_F(AgentLaunchBuilder, FixedOptionsComeFirstAndSkillsInFrontOfThem) {
  const auto codex = built(launch(Kind::codex));
  EXPECT_EQ(Args(codex.args.begin(), codex.args.begin() + 4), codex_tui_options);

  auto with_skills = launch(Kind::codex);
  with_skills.context.assigned_skills_text = "Say \"hi\"";
  const auto skilled = built(with_skills);
  ASSERT_GE(skilled.args.size(), 6U);
  EXPECT_EQ(skilled.args[0], "-c");
  EXPECT_EQ(skilled.args[1], R"(developer_instructions="Say \"hi\"")");
  EXPECT_EQ(Args(skilled.args.begin() + 2, skilled.args.begin() + 6), codex_tui_options);

  const auto cline = built(launch(Kind::cline));
  EXPECT_EQ(Args(cline.args.begin(), cline.args.begin() + 2), (Args{"--auto-approve", "false"}));
  auto yolo = launch(Kind::cline);
  yolo.permission_mode = workspaces::AgentPermissionMode::yolo;
  const auto full = built(yolo);
  EXPECT_EQ(std::ranges::count(full.args, "--auto-approve"), 1);
  EXPECT_EQ(full.permission_mode, "yolo");
}

TEST_F(AgentLaunchBuilder, SkillsAreWrittenToAFileNamedByTheEnvironment) {
  auto claude = launch(Kind::claude);
  claude.context.assigned_skills_text = std::string(max_command_line_skills_bytes + 1, 's');
  const auto request = built(claude);
  EXPECT_EQ(request.environment.at("BRINDLEMOOR_SKILLS_FILE"), skills_file().string());
  EXPECT_EQ(testing::read_whole_file(skills_file()), *claude.context.assigned_skills_text);
  EXPECT_EQ(Args(request.args.begin(), request.args.begin() + 2),
            (Args{"--append-system-prompt-file", skills_file().string()}));

  auto omp = launch(Kind::omp);
  omp.context.assigned_skills_text = "# Only the file";
  const auto plain = built(launch(Kind::omp));
  const auto with_file = built(omp);
  EXPECT_EQ(with_file.args, plain.args);
  EXPECT_EQ(with_file.environment.at("BRINDLEMOOR_SKILLS_FILE"), skills_file().string());
  EXPECT_EQ(testing::read_whole_file(skills_file()), "# Only the file");

  for (const auto kind : {Kind::codex, Kind::cline, Kind::grok, Kind::antigravity}) {
    auto at_limit = launch(kind);
    at_limit.context.assigned_skills_text = std::string(max_command_line_skills_bytes, 's');
    EXPECT_TRUE(build_agent_terminal_launch(at_limit)) << profile_kind_id(kind);
    auto over = at_limit;
    over.context.assigned_skills_text->push_back('s');
    const auto refused = build_agent_terminal_launch(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "INVALID_TERMINAL_REQUEST");
  }
}

TEST_F(AgentLaunchBuilder, AgentsReadSkillFoldersAndTheirOwnSettings) {
  ScopedEnvironment opencode_config("OPENCODE_CONFIG_CONTENT", R"({"theme":"dark"})");
  ScopedEnvironment copilot_dirs("COPILOT_CUSTOM_INSTRUCTIONS_DIRS", " /a, ,/b ,");
  const std::vector<AssignedSkill> skills{{"fix-tests", "# Fix tests"}, {"review2", "# Review"}};
  const auto folder = skills_file().parent_path();

  auto opencode = launch(Kind::opencode);
  opencode.context.assigned_skills = skills;
  opencode.context.assigned_skills_text = "# Skills";
  const auto config = nlohmann::json::parse(built(opencode).environment.at("OPENCODE_CONFIG_CONTENT"));
  EXPECT_EQ(config, (nlohmann::json{{"theme", "dark"},
                                    {"skills",
                                     {{"paths", nlohmann::json::array({(folder / "opencode-skills").string()})},
                                      {"urls", nlohmann::json::array()}}}}));
  EXPECT_EQ(testing::read_whole_file(folder / "opencode-skills" / "review2" / "SKILL.md"), "# Review");

  auto copilot = launch(Kind::copilot);
  copilot.context.assigned_skills_text = "# Skills";
  EXPECT_EQ(built(copilot).environment.at("COPILOT_CUSTOM_INSTRUCTIONS_DIRS"), "/a,/b," + folder.string());
  EXPECT_EQ(testing::read_whole_file(folder / "AGENTS.md"), "# Skills");

  auto bad_slug = launch(Kind::amp);
  bad_slug.context.assigned_skills = {{"Fix", "# Fix"}};
  bad_slug.context.assigned_skills_text = "# Skills";
  const auto refused = build_agent_terminal_launch(bad_slug);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "INVALID_TERMINAL_REQUEST");

  nlohmann::json twice = nlohmann::json::object();
  ASSERT_TRUE(add_opencode_skills_path(twice, "/skills"));
  ASSERT_TRUE(add_opencode_skills_path(twice, "/skills"));
  EXPECT_EQ(twice["skills"]["paths"], nlohmann::json::array({"/skills"}));
  nlohmann::json wrong{{"skills", 3}};
  EXPECT_FALSE(add_opencode_skills_path(wrong, "/skills"));
}

TEST(AssignedSkillNames, SlugsAndFolderNamesFollowTheirRules) {
  for (const char* good : {"fix-tests", "a", "review2", "a1-b2-c3"}) EXPECT_TRUE(is_valid_skill_slug(good)) << good;
  for (const auto& bad :
       std::vector<std::string>{"", "Fix", "fix--tests", "-fix", "fix-", "fix_tests", std::string(65, 'a')}) {
    EXPECT_FALSE(is_valid_skill_slug(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_skill_slug(std::string(64, 'a')));
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(terminal_capability_folder("/root", id), std::filesystem::path("/root/terminal-capabilities") / id);
  EXPECT_EQ(terminal_capability_folder("/root", "a b.c/\xC3\xA9-"), "/root/terminal-capabilities/a_b_c__-");
}

struct ResumeCase {
  const char* what;
  Kind kind;
  std::optional<std::string> session;
  bool has_user_input;
  bool resume_session;
  Args args;
  Args expected_args;
  std::optional<std::string> expected_session;  // "<terminal>" stands for the terminal id
  bool output_kept;
};

TEST(AgentSessionResume, EachAgentGetsItsOwnResumeArguments) {
  const std::string terminal = "1b4e28ba-2fa1-4d2e-883f-0016d3cca427";
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const ResumeCase cases[] = {
      {"codex resumes a stored conversation",
       Kind::codex,
       uuid,
       true,
       true,
       {"-x"},
       {"resume", uuid, "-x"},
       uuid,
       false},
      {"codex forgets an id that is no uuid", Kind::codex, "abc", true, true, {}, {}, std::nullopt, false},
      {"codex resumes the latest",
       Kind::codex,
       "brindlemoor:latest",
       true,
       true,
       {},
       {"resume", "--last"},
       "brindlemoor:latest",
       false},
      {"claude starts under the terminal id",
       Kind::claude,
       std::nullopt,
       false,
       false,
       {},
       {"--session-id", terminal},
       terminal,
       false},
      {"claude resumes its id", Kind::claude, terminal, true, true, {}, {"--resume", terminal}, terminal, false},
      {"opencode without input forgets", Kind::opencode, "ses_1", false, true, {}, {}, std::nullopt, false},
      {"oh my pi without input keeps", Kind::omp, "ses_1", false, true, {}, {}, "ses_1", true},
      {"goose resumes by name",
       Kind::goose,
       "g1",
       true,
       true,
       {"-v"},
       {"session", "--resume", "--history", "--name", "g1", "-v"},
       "g1",
       false},
      {"grok resumes a stored id", Kind::grok, "g1", false, true, {}, {"--resume", "g1"}, "g1", false},
      {"cline without an id keeps nothing to resume",
       Kind::cline,
       std::nullopt,
       true,
       true,
       {},
       {},
       std::nullopt,
       true},
      {"antigravity starts a new project",
       Kind::antigravity,
       std::nullopt,
       false,
       false,
       {},
       {"--new-project"},
       std::nullopt,
       false},
      {"antigravity keeps a given project",
       Kind::antigravity,
       std::nullopt,
       false,
       false,
       {"--project=x"},
       {"--project=x"},
       std::nullopt,
       false},
      {"a shell is left alone", Kind::powershell, "s", false, false, {"-NoLogo"}, {"-NoLogo"}, "s", true},
  };
  for (const auto& c : cases) {
    AgentTerminalContext context;
    context.initial_output = "old output";
    context.agent_session_id = c.session;
    context.has_user_input = c.has_user_input;
    context.resume_session = c.resume_session;
    auto args = c.args;
    add_agent_resume_arguments(c.kind, terminal, context, args);
    EXPECT_EQ(args, c.expected_args) << c.what;
    EXPECT_EQ(context.agent_session_id, c.expected_session) << c.what;
    EXPECT_EQ(context.initial_output.empty(), !c.output_kept) << c.what;
  }
  AgentTerminalContext dropped;
  dropped.agent_session_id = "abc";
  dropped.has_user_input = true;
  Args none;
  add_agent_resume_arguments(Kind::codex, terminal, dropped, none);
  EXPECT_FALSE(dropped.has_user_input);
}

TEST(AgentSessionResume, RecognisesResumeFailureMessages) {
  EXPECT_TRUE(output_reports_resume_failure("Error: No Conversation Found for that id"));
  EXPECT_TRUE(output_reports_resume_failure("Chat and thread NOT FOUND"));
  EXPECT_TRUE(output_reports_resume_failure("session id abc already exists"));
  EXPECT_FALSE(output_reports_resume_failure("Session started"));
  EXPECT_FALSE(output_reports_resume_failure(""));
}

}  // namespace
}  // namespace brindlemoor::terminals
