#include "agents/manifest/agent_manifest.hpp"

#include "agents/launch/agent_run_arguments.hpp"

#include "support/json/json_objects.hpp"
#include "support/json/json_reader.hpp"
#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using Auth = AgentAuthentication;
using Out = OutputForm;
using Cont = Continuation;
using Disc = ModelDiscovery;
using Bypass = ApprovalBypassStyle;
using Level = SupportLevel;

// Every agent can be cancelled and is watched for questions by its output.
constexpr AgentCapabilities caps(Auth authentication, bool effort, bool model, Out output, bool plugins, bool read_only,
                                 bool skills, bool swarm, bool task, bool thread, bool routine, Cont continuation,
                                 Disc discovery) {
  return {authentication, true,    effort,    model,        NeedsInputDetection::heuristic,
          output,         plugins, read_only, skills,       swarm,
          task,           thread,  routine,   continuation, discovery};
}

template <std::size_t N>
using Words = std::array<std::string_view, N>;

constexpr Words<2> exec_help{"exec", "--help"};
constexpr Words<2> run_help{"run", "--help"};
constexpr Words<1> plain_help{"--help"};

constexpr Words<2> codex_entries{"exec", "--json"};
constexpr Words<3> claude_entries{"-p", "--output-format", "--permission-mode"};
constexpr Words<2> opencode_entries{"run", "--format"};
constexpr Words<4> copilot_entries{"--prompt", "--output-format", "--allow-all", "--model"};
constexpr Words<5> goose_entries{"run", "--output-format", "--text", "--with-extension",
                                 "--with-streamable-http-extension"};
constexpr Words<4> cline_entries{"--json", "--auto-approve", "--thinking", "--model"};
constexpr Words<4> amp_entries{"--execute", "--stream-json", "--mcp-config", "amp.dangerouslyAllowAll"};
constexpr Words<7> cursor_entries{"--print", "--output-format", "--model",      "--resume",
                                  "--force", "--sandbox",       "--auto-review"};
constexpr Words<8> droid_entries{"exec",    "--output-format",           "stream-json",
                                 "--auto",  "--skip-permissions-unsafe", "--session-id",
                                 "--model", "--reasoning-effort"};
constexpr Words<6> grok_entries{"-p",       "--output-format",  "--model",
                                "--resume", "--always-approve", "--reasoning-effort"};
constexpr Words<7> antigravity_entries{"--print",        "--output-format", "--mode",
                                       "--conversation", "--effort",        "--dangerously-skip-permissions",
                                       "--sandbox"};
constexpr Words<3> omp_entries{"--mode", "--print", "--resume"};
constexpr Words<3> command_code_entries{"--output-format", "--print", "--yolo"};
constexpr Words<3> pi_entries{"--mode", "--print", "--session"};
constexpr Words<2> kilo_entries{"--format", "--session"};
constexpr Words<2> unsupported_entries{"--profile", "--patch"};

// How each agent is started and read.
constexpr Words<1> codex_bypass{"--dangerously-bypass-approvals-and-sandbox"};
constexpr Words<1> skip_permissions{"--dangerously-skip-permissions"};
constexpr Words<1> auto_flag{"--auto"};
constexpr Words<1> allow_all{"--allow-all"};
constexpr Words<2> cline_auto_approve{"--auto-approve", "true"};
constexpr Words<1> amp_allow_all{"--dangerously-allow-all"};
constexpr Words<1> force{"--force"};
constexpr Words<1> droid_skip_permissions{"--skip-permissions-unsafe"};
constexpr Words<1> always_approve{"--always-approve"};
constexpr Words<1> yolo{"--yolo"};

constexpr Words<5> codex_probe{"-c", "features.plugins=false", "-c", "features.apps=false", "app-server"};
constexpr Words<12> claude_probe{"-p",
                                 "--input-format",
                                 "stream-json",
                                 "--output-format",
                                 "stream-json",
                                 "--verbose",
                                 "--no-session-persistence",
                                 "--strict-mcp-config",
                                 "--mcp-config",
                                 R"({"mcpServers":{}})",
                                 "--settings",
                                 R"({"disableAllHooks":true})"};
constexpr Words<4> copilot_probe{"--headless", "--stdio", "--no-auto-update", "--disable-builtin-mcps"};
constexpr Words<1> cline_probe{"--acp"};

constexpr Words<4> cursor_turn{"-p", "--output-format", "stream-json", "--stream-partial-output"};
constexpr Words<3> cursor_standard{"--sandbox", "enabled", "--auto-review"};
constexpr Words<2> cursor_plan{"--mode", "plan"};
constexpr Words<2> cursor_ask{"--mode", "ask"};
constexpr Words<3> droid_turn{"exec", "--output-format", "stream-json"};
constexpr Words<2> droid_standard{"--auto", "low"};
constexpr Words<2> grok_turn{"--output-format", "streaming-json"};
constexpr Words<2> antigravity_turn{"--output-format", "stream-json"};
constexpr Words<1> sandbox{"--sandbox"};
constexpr Words<3> print_json_turn{"--print", "--mode", "json"};
constexpr Words<4> command_code_turn{"--print", "--output-format", "json", "--skip-onboarding"};
constexpr Words<3> run_json_turn{"run", "--format", "json"};
constexpr Words<1> gemini_shims{"gemini"};
constexpr Words<2> cursor_shims{"cursor-agent", "agent"};
constexpr Words<1> droid_shims{"droid"};
constexpr Words<1> omp_shims{"omp"};
constexpr Words<1> command_code_shims{"command-code"};
constexpr Words<1> pi_shims{"pi"};
constexpr Words<1> kilo_shims{"kilo"};

using Mcp = McpForm;
using Turn = ThreadTurnForm;
using Listing = ModelListing;
using Table = ModelTable;
using Probe = ModelProbeForm;
using Output = RunOutputForm;
using Text = UserTextForm;
namespace run = run_arguments;
using agent_output::GenericStreamFacts;
using agent_output::PromptEcho;
using agent_output::RepeatedFinalMessage;
using agent_output::ToolEnd;
using agent_output::ToolFailure;

// The marks each recorded agent's stream bears; an agent not listed is read
// by every mark the generic reader knows.
constexpr GenericStreamFacts copilot_stream{.repeated_final_message = RepeatedFinalMessage::none,
                                            .prompt_echo = PromptEcho::none,
                                            .tool_end = ToolEnd::status_word,
                                            .tool_failure = ToolFailure::success_flag};
constexpr GenericStreamFacts droid_stream{.repeated_final_message = RepeatedFinalMessage::none,
                                          .prompt_echo = PromptEcho::user_role,
                                          .tool_end = ToolEnd::result_record,
                                          .tool_failure = ToolFailure::error_flag};
constexpr GenericStreamFacts pi_stream{.repeated_final_message = RepeatedFinalMessage::message_end,
                                       .prompt_echo = PromptEcho::none,
                                       .tool_end = ToolEnd::status_word,
                                       .tool_failure = ToolFailure::error_flag};

constexpr AgentLaunchFacts codex_launch{.full_access_arguments = codex_bypass,
                                        .effort_flag = "-c",
                                        .effort_as_config = true,
                                        .user_text = Text::after_end_of_options,
                                        .run_arguments = run::codex,
                                        .run_preparation = RunPreparation::output_schema,
                                        .mcp = Mcp::codex_overrides,
                                        .signs_in_plugins = true,
                                        .thread_turn = Turn::app_server,
                                        .names_thread_provider = true,
                                        .read_only_turns = true,
                                        .plans_teams = true,
                                        .model_listing = Listing::probe,
                                        .model_probe = Probe::codex_app_server,
                                        .model_probe_arguments = codex_probe,
                                        .account_actions = AccountActions::bare,
                                        .run_output = Output::codex_json};
constexpr AgentLaunchFacts claude_launch{.full_access_arguments = skip_permissions,
                                         .effort_flag = "--effort",
                                         .user_text = Text::after_end_of_options,
                                         .run_arguments = run::claude,
                                         .mcp = Mcp::claude_config_argument,
                                         .signs_in_plugins = true,
                                         .thread_turn = Turn::claude,
                                         .names_thread_provider = true,
                                         .read_only_turns = true,
                                         .plans_teams = true,
                                         .model_listing = Listing::probe,
                                         .model_probe = Probe::claude_stream,
                                         .model_probe_arguments = claude_probe,
                                         .account_actions = AccountActions::auth_subcommand,
                                         .run_output = Output::claude_stream};
constexpr AgentLaunchFacts opencode_launch{.full_access_arguments = auto_flag,
                                           .effort_flag = "--variant",
                                           .user_text = Text::after_end_of_options,
                                           .run_arguments = run::run_json,
                                           .provider_qualified_model = true,
                                           .run_preparation = RunPreparation::isolated_opencode,
                                           .data = {.folder = "opencode",
                                                    .sign_in_file = "auth.json",
                                                    .sign_in_variable = "OPENCODE_AUTH_CONTENT",
                                                    .update_switch = "OPENCODE_DISABLE_AUTOUPDATE",
                                                    .session_database = "opencode.db"},
                                           .mcp = Mcp::opencode_config_variable,
                                           .signs_in_plugins = true,
                                           .thread_turn = Turn::opencode,
                                           .names_thread_provider = true,
                                           .plans_teams = true,
                                           .model_listing = Listing::models_command,
                                           .account_actions = AccountActions::auth_subcommand,
                                           .run_output = Output::opencode_json};
constexpr AgentLaunchFacts gemini_launch{.mcp = Mcp::allowed_names_json_file,
                                         .mcp_config_file = ".gemini/settings.json",
                                         .signs_in_plugins = true,
                                         .thread_turn = Turn::unstartable,
                                         .turn = {.program = {.shim_names = gemini_shims}},
                                         .names_thread_provider = true,
                                         .read_only_turns = true};
constexpr AgentLaunchFacts copilot_launch{.full_access_arguments = allow_all,
                                          .prompt_flag = "--prompt",
                                          .user_text = Text::attached_to_flag,
                                          .run_arguments = run::copilot,
                                          .mcp = Mcp::copilot_config_argument,
                                          .model_listing = Listing::probe,
                                          .model_probe = Probe::copilot_headless,
                                          .model_probe_arguments = copilot_probe,
                                          .stream = copilot_stream};
constexpr AgentLaunchFacts aider_launch{};
constexpr AgentLaunchFacts goose_launch{.prompt_flag = "--text",
                                        .user_text = Text::plain_only,
                                        .run_arguments = run::goose,
                                        .mcp = Mcp::goose_extensions,
                                        .run_output = Output::goose_stream};
constexpr AgentLaunchFacts cline_launch{.full_access_arguments = cline_auto_approve,
                                        .effort_flag = "--thinking",
                                        .user_text = Text::after_end_of_options_spaced,
                                        .run_arguments = run::cline,
                                        .resumes_by_prompt = true,
                                        .mcp = Mcp::json_file,
                                        .mcp_config_file = ".cline/mcp.json",
                                        .model_listing = Listing::probe,
                                        .model_probe = Probe::cline_acp,
                                        .model_probe_arguments = cline_probe};
constexpr AgentLaunchFacts amp_launch{.full_access_arguments = amp_allow_all,
                                      .prompt_flag = "--execute",
                                      .user_text = Text::plain_only,
                                      .run_arguments = run::amp,
                                      .resumes_by_prompt = true,
                                      .mcp = Mcp::amp_config_argument};
constexpr AgentLaunchFacts cursor_launch{
    .full_access_arguments = force,
    .user_text = Text::after_end_of_options,
    .run_arguments = run::cursor,
    .mcp = Mcp::approving_json_file,
    .mcp_config_file = ".cursor/mcp.json",
    .signs_in_plugins = true,
    .thread_turn = Turn::generic,
    .turn = {.base = cursor_turn,
             .session = "--resume",
             .standard = cursor_standard,
             .read_only_plan = cursor_plan,
             .read_only_ask = cursor_ask,
             .read_only = ReadOnlyTurn::plan_or_ask,
             .program = {.versioned_program = "cursor-agent", .shim_names = cursor_shims}},
    .names_thread_provider = true,
    .read_only_turns = true,
    .model_listing = Listing::list_models_flag,
    .model_table = Table::dash_separated};
constexpr AgentLaunchFacts droid_launch{.full_access_arguments = droid_skip_permissions,
                                        .effort_flag = "--reasoning-effort",
                                        .user_text = Text::after_end_of_options,
                                        .run_arguments = run::droid,
                                        .resumes_by_prompt = true,
                                        .mcp = Mcp::json_file,
                                        .mcp_config_file = ".factory/mcp.json",
                                        .thread_turn = Turn::generic,
                                        .turn = {.base = droid_turn,
                                                 .effort = "--reasoning-effort",
                                                 .session = "--session-id",
                                                 .standard = droid_standard,
                                                 .read_only = ReadOnlyTurn::ask_only,
                                                 .program = {.entry_script = "node_modules/droid/bin/droid",
                                                             .interpreter = "node",
                                                             .shim_names = droid_shims}},
                                        .names_thread_provider = true,
                                        .read_only_turns = true,
                                        .model_listing = Listing::exec_help,
                                        .stream = droid_stream};
constexpr AgentLaunchFacts deepseek_launch{.resumes_by_prompt = true, .names_thread_provider = true};
// Grok's text is the value of "-p": behind "--" its parser would take "--"
// itself for the text.
constexpr AgentLaunchFacts grok_launch{.full_access_arguments = always_approve,
                                       .effort_flag = "--reasoning-effort",
                                       .prompt_flag = "-p",
                                       .user_text = Text::plain_only,
                                       .run_arguments = run::grok,
                                       .mcp = Mcp::grok_config,
                                       .thread_turn = Turn::generic,
                                       .turn = {.base = grok_turn,
                                                .effort = "--reasoning-effort",
                                                .session = "--resume",
                                                .program = {.takes_cmd_shim = false}},
                                       .names_thread_provider = true,
                                       .model_listing = Listing::models_table,
                                       .model_table = Table::bulleted};
constexpr AgentLaunchFacts antigravity_launch{.full_access_arguments = skip_permissions,
                                              .effort_flag = "--effort",
                                              .prompt_prefix = "--print=",
                                              .user_text = Text::attached_to_flag,
                                              .run_arguments = run::antigravity,
                                              .mcp = Mcp::json_file,
                                              .mcp_config_file = ".agents/mcp_config.json",
                                              .thread_turn = Turn::generic,
                                              .turn = {.base = antigravity_turn,
                                                       .effort = "--effort",
                                                       .session = "--conversation",
                                                       .standard = sandbox,
                                                       .permission_in_base = true,
                                                       .fresh_session = "--new-project",
                                                       .program = {.takes_cmd_shim = false}},
                                              .names_thread_provider = true,
                                              .model_listing = Listing::models_table,
                                              .model_table = Table::tab_separated};
constexpr AgentLaunchFacts omp_launch{
    .effort_flag = "--thinking",
    .user_text = Text::after_end_of_options,
    .run_arguments = run::print_json,
    .mcp = Mcp::json_file,
    .mcp_config_file = ".omp/mcp.json",
    .thread_turn = Turn::generic,
    .turn = {.base = print_json_turn,
             .effort = "--thinking",
             .session = "--resume",
             .program = {.entry_script = "node_modules/@oh-my-pi/pi-coding-agent/dist/cli.js",
                         .interpreter = "bun",
                         .shim_names = omp_shims}},
    .names_thread_provider = true,
    .model_listing = Listing::models_json};
constexpr AgentLaunchFacts command_code_launch{
    .full_access_arguments = yolo,
    .effort_flag = "--effort",
    .user_text = Text::after_end_of_options,
    .run_arguments = run::command_code,
    .mcp = Mcp::json_file,
    .mcp_config_file = ".mcp.json",
    .thread_turn = Turn::generic,
    .turn = {.base = command_code_turn,
             .effort = "--effort",
             .session = "--session",
             .permission_in_base = true,
             .program = {.entry_script = "node_modules/command-code/dist/index.mjs",
                         .interpreter = "node",
                         .shim_names = command_code_shims}},
    .names_thread_provider = true,
    .model_listing = Listing::list_models_flag,
    .model_table = Table::two_space_columns};
constexpr AgentLaunchFacts pi_launch{
    .effort_flag = "--thinking",
    .user_text = Text::leading_space,
    .run_arguments = run::print_json,
    .mcp = Mcp::pi_module,
    .thread_turn = Turn::generic,
    .turn = {.base = print_json_turn,
             .effort = "--thinking",
             .session = "--session",
             .program = {.entry_script = "node_modules/@earendil-works/pi-coding-agent/dist/bundle/cli.js",
                         .interpreter = "node",
                         .shim_names = pi_shims}},
    .names_thread_provider = true,
    .model_listing = Listing::list_models_flag,
    .model_table = Table::provider_model_rows,
    .stream = pi_stream};
constexpr AgentLaunchFacts kilo_launch{.full_access_arguments = auto_flag,
                                       .effort_flag = "--variant",
                                       .user_text = Text::after_end_of_options,
                                       .run_arguments = run::run_json,
                                       .data = {.folder = "kilo", .session_database = "kilo.db"},
                                       .mcp = Mcp::kilo_config_variable,
                                       .thread_turn = Turn::generic,
                                       .turn = {.base = run_json_turn,
                                                .effort = "--variant",
                                                .session = "--session",
                                                .permission_in_base = true,
                                                .program = {.entry_script = "node_modules/@kilocode/cli/bin/kilo",
                                                            .interpreter = "node",
                                                            .shim_names = kilo_shims}},
                                       .names_thread_provider = true,
                                       .model_listing = Listing::models_command};

// How each agent behaves in an interactive terminal.
using Resume = TerminalResume;
using Store = SessionStore;
using Skills = SkillInjection;

constexpr Words<4> codex_terminal_options{"-c", "tui.alternate_screen=\"always\"", "-c",
                                          "tui.terminal_title=[\"app-name\",\"thread-id\",\"thread-title\"]"};
constexpr Words<2> cline_standard{"--auto-approve", "false"};

// What each agent shows while it waits for the user, as its screen reads.
constexpr Words<1> claude_questions{"do you want to create"};
constexpr Words<3> cline_questions{"approve tool call?", "[y] approve", "press enter to open"};
constexpr Words<2> droid_questions{"please login with your", "press enter to try again"};

constexpr Words<1> codex_names{"Codex"};
constexpr Words<2> claude_names{"Claude Code", "Claude"};
constexpr Words<1> opencode_names{"OpenCode"};
constexpr Words<2> gemini_names{"Gemini CLI", "Gemini"};
constexpr Words<3> copilot_names{"GitHub Copilot CLI", "Copilot", "GitHub Copilot"};
constexpr Words<1> aider_names{"Aider"};
constexpr Words<1> goose_names{"Goose"};
constexpr Words<2> cline_names{"Cline CLI", "Cline"};
constexpr Words<1> amp_names{"Amp"};
constexpr Words<2> cursor_names{"Cursor Agent", "Cursor"};
constexpr Words<1> droid_names{"Droid"};
constexpr Words<1> grok_names{"Grok Build"};
constexpr Words<1> antigravity_names{"Antigravity"};
constexpr Words<1> omp_names{"Oh My Pi"};
constexpr Words<1> command_code_names{"Command Code"};
constexpr Words<1> pi_names{"Pi"};
constexpr Words<1> kilo_names{"Kilo Code"};

constexpr AgentTerminalFacts codex_terminal{.names = codex_names,
                                            .resume = Resume::subcommand,
                                            .chooses_own_session = true,
                                            .session_ids_are_uuids = true,
                                            .keeps_sessions = true,
                                            .captures_titles = true,
                                            .announces_updates = true,
                                            .submit_pause = std::chrono::milliseconds(200),
                                            .session_store = Store::codex_database,
                                            .skills = Skills::developer_instructions,
                                            .front_options = codex_terminal_options};
constexpr AgentTerminalFacts claude_terminal{.names = claude_names,
                                             .resume = Resume::resume_or_new_id,
                                             .keeps_sessions = true,
                                             .skills = Skills::file_argument,
                                             .skills_flag = "--append-system-prompt-file",
                                             .question_phrases = claude_questions};
constexpr AgentTerminalFacts opencode_terminal{.names = opencode_names,
                                               .resume = Resume::option_or_continue,
                                               .resume_option = "--session",
                                               .chooses_own_session = true,
                                               .keeps_sessions = true,
                                               .session_store = Store::opencode_database,
                                               .skills = Skills::opencode_config};
constexpr AgentTerminalFacts gemini_terminal{
    .names = gemini_names, .resumes_without_input = true, .keeps_sessions = true};
constexpr AgentTerminalFacts copilot_terminal{
    .names = copilot_names, .resume = Resume::fixed_id, .keeps_sessions = true, .skills = Skills::instructions_folder};
constexpr AgentTerminalFacts aider_terminal{.names = aider_names, .keeps_sessions = true};
constexpr AgentTerminalFacts goose_terminal{.names = goose_names,
                                            .resume = Resume::named_session,
                                            .resumes_without_input = true,
                                            .keeps_sessions = true,
                                            .skills = Skills::message_file_variable,
                                            .full_access_variable = "GOOSE_MODE",
                                            .full_access_value = "auto"};
constexpr AgentTerminalFacts cline_terminal{.names = cline_names,
                                            .resume = Resume::option_with_kept_id,
                                            .resume_option = "--id",
                                            .chooses_own_session = true,
                                            .keeps_sessions = true,
                                            .session_store = Store::program_history,
                                            .skills = Skills::text_argument,
                                            .skills_flag = "--system",
                                            .standard_options = cline_standard,
                                            .question_phrases = cline_questions};
constexpr AgentTerminalFacts amp_terminal{.names = amp_names,
                                          .resume = Resume::threads_continue,
                                          .chooses_own_session = true,
                                          .keeps_sessions = true,
                                          .skills = Skills::amp_skills};
constexpr AgentTerminalFacts cursor_terminal{.names = cursor_names,
                                             .resume = Resume::option_or_continue,
                                             .resume_option = "--resume",
                                             .chooses_own_session = true,
                                             .keeps_sessions = true,
                                             .skills = Skills::cursor_plugin};
constexpr AgentTerminalFacts droid_terminal{.names = droid_names,
                                            .resume = Resume::option_then_kept_id,
                                            .resume_option = "--resume",
                                            .chooses_own_session = true,
                                            .keeps_sessions = true,
                                            .session_store = Store::droid_index,
                                            .skills = Skills::file_argument,
                                            .skills_flag = "--append-system-prompt-file",
                                            .question_phrases = droid_questions};
constexpr AgentTerminalFacts deepseek_terminal{};
constexpr AgentTerminalFacts grok_terminal{.names = grok_names,
                                           .resume = Resume::kept_or_new_id,
                                           .resumes_without_input = true,
                                           .keeps_sessions = true,
                                           .skills = Skills::text_argument,
                                           .skills_flag = "--rules"};
constexpr AgentTerminalFacts antigravity_terminal{.names = antigravity_names,
                                                  .resume = Resume::option_or_continue,
                                                  .resume_option = "--conversation",
                                                  .new_conversation_flag = "--new-project",
                                                  .resumes_without_input = true,
                                                  .chooses_own_session = true,
                                                  .keeps_sessions = true,
                                                  .session_store = Store::antigravity_index,
                                                  .skills = Skills::interactive_prompt,
                                                  .skills_flag = "--prompt-interactive"};
constexpr AgentTerminalFacts omp_terminal{.names = omp_names,
                                          .resume = Resume::option_or_continue,
                                          .resume_option = "--resume",
                                          .keeps_output_without_input = true};
constexpr AgentTerminalFacts command_code_terminal{.names = command_code_names,
                                                   .resume = Resume::option_or_continue,
                                                   .resume_option = "--session",
                                                   .keeps_output_without_input = true};
constexpr AgentTerminalFacts pi_terminal{.names = pi_names,
                                         .resume = Resume::option_or_continue,
                                         .resume_option = "--session",
                                         .keeps_output_without_input = true,
                                         .keeps_sessions = true};
constexpr AgentTerminalFacts kilo_terminal{.names = kilo_names,
                                           .resume = Resume::option_or_continue,
                                           .resume_option = "--session",
                                           .keeps_output_without_input = true,
                                           .chooses_own_session = true,
                                           .keeps_sessions = true,
                                           .session_store = Store::opencode_database};
constexpr AgentTerminalFacts no_terminal{};

constexpr std::array<AgentAdapterManifest, 15> rows{{
    {"Codex", "codex", "codex", exec_help, codex_entries, Level::full, AgentKind::Codex, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native),
     codex_launch, codex_terminal},
    {"Claude Code", "claude", "claude", plain_help, claude_entries, Level::full, AgentKind::Claude, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native),
     claude_launch, claude_terminal},
    {"OpenCode", "opencode", "opencode", run_help, opencode_entries, Level::full, AgentKind::Opencode, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, false, true, true, true, true, true, Cont::native,
          Disc::native),
     opencode_launch, opencode_terminal},
    {"GitHub Copilot CLI", "copilot", "copilot", plain_help, copilot_entries, Level::full, AgentKind::Copilot,
     Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::text, true, false, true, true, true, false, false, Cont::native,
          Disc::native),
     copilot_launch, copilot_terminal},
    {"Goose", "goose", "goose", run_help, goose_entries, Level::full, AgentKind::Goose, Bypass::none,
     caps(Auth::cli_managed, false, false, Out::structured, true, false, true, true, true, false, false, Cont::native,
          Disc::unsupported),
     goose_launch, goose_terminal},
    {"Cline CLI", "cline", "cline", plain_help, cline_entries, Level::full, AgentKind::Cline, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, true, true, true, true, false, false,
          Cont::context_replay, Disc::native),
     cline_launch, cline_terminal},
    {"Amp", "amp", "amp", plain_help, amp_entries, Level::full, AgentKind::Amp, Bypass::flag,
     caps(Auth::cli_managed, false, false, Out::structured, true, false, true, true, true, false, false,
          Cont::context_replay, Disc::unsupported),
     amp_launch, amp_terminal},
    {"Cursor Agent", "cursor-agent", "cursor", plain_help, cursor_entries, Level::full, AgentKind::Cursor, Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::structured, true, false, false, true, true, true, true, Cont::native,
          Disc::native),
     cursor_launch, cursor_terminal},
    {"Droid", "droid", "droid", exec_help, droid_entries, Level::full, AgentKind::Droid, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, false, true, true, true, true, true,
          Cont::context_replay, Disc::native),
     droid_launch, droid_terminal},
    {"Grok Build", "grok", "grok", plain_help, grok_entries, Level::full, AgentKind::GrokBuild, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, false, true, true, true, true, true, Cont::native,
          Disc::native),
     grok_launch, grok_terminal},
    {"Antigravity", "agy", "antigravity", plain_help, antigravity_entries, Level::full, AgentKind::Antigravity,
     Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native),
     antigravity_launch, antigravity_terminal},
    {"Oh My Pi", "omp", "omp", plain_help, omp_entries, Level::conditional, AgentKind::Omp, Bypass::none,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false, Cont::native,
          Disc::native),
     omp_launch, omp_terminal},
    {"Command Code", "command-code", "command-code", plain_help, command_code_entries, Level::conditional,
     AgentKind::CommandCode, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false, Cont::native,
          Disc::native),
     command_code_launch, command_code_terminal},
    {"Pi", "pi", "pi", plain_help, pi_entries, Level::conditional, AgentKind::Pi, Bypass::none,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false, Cont::native,
          Disc::native),
     pi_launch, pi_terminal},
    {"Kilo Code", "kilo", "kilo", run_help, kilo_entries, Level::conditional, AgentKind::Kilo, Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::structured, false, false, false, true, true, true, false, Cont::native,
          Disc::native),
     kilo_launch, kilo_terminal},
}};

// Gemini CLI, Aider and DeepSeek parse and serialise like every kind but are
// offered nowhere; they share these catalogue columns.
constexpr AgentAdapterManifest unsupported_row(AgentKind kind, AgentLaunchFacts launch, AgentTerminalFacts terminal) {
  return {"Unsupported CLI",
          "",
          "",
          plain_help,
          unsupported_entries,
          Level::experimental,
          kind,
          Bypass::unsupported,
          caps(Auth::cli_managed, false, false, Out::text, false, false, false, false, false, false, false,
               Cont::context_replay, Disc::unsupported),
          launch,
          terminal};
}

constexpr std::array<AgentAdapterManifest, 3> unsupported_rows{
    unsupported_row(AgentKind::Gemini, gemini_launch, gemini_terminal),
    unsupported_row(AgentKind::Aider, aider_launch, aider_terminal),
    unsupported_row(AgentKind::DeepseekHarness, deepseek_launch, deepseek_terminal),
};

constexpr std::array<std::string_view, 18> labels{
    "Codex",  "Claude", "Opencode",        "Gemini",    "Copilot",     "Aider", "Goose",       "Cline", "Amp",
    "Cursor", "Droid",  "DeepseekHarness", "GrokBuild", "Antigravity", "Omp",   "CommandCode", "Pi",    "Kilo"};

// The kind whose identifier `matches`.
template <typename Match>
std::optional<AgentKind> find_kind_where(Match matches) {
  const auto found = std::ranges::find_if(agent_kind_identifiers, matches);
  if (found == agent_kind_identifiers.end()) return std::nullopt;
  return static_cast<AgentKind>(found - agent_kind_identifiers.begin());
}

}  // namespace

std::span<const AgentAdapterManifest> agent_adapter_manifest() { return rows; }

const AgentAdapterManifest& agent_adapter_manifest_entry(AgentKind kind) {
  for (const auto& row : rows) {
    if (row.kind == kind) return row;
  }
  for (const auto& row : unsupported_rows) {
    if (row.kind == kind) return row;
  }
  // all AgentKind variants are in the adapter manifest
  std::abort();
}

AgentCapabilities agent_adapter_capabilities(AgentKind kind) { return agent_adapter_manifest_entry(kind).capabilities; }

bool is_retired_agent_kind(AgentKind kind) {
  return std::ranges::any_of(unsupported_rows, [kind](const AgentAdapterManifest& row) { return row.kind == kind; });
}

std::optional<AgentKind> find_agent_kind(std::string_view id) {
  return find_kind_where([id](std::string_view known) { return known == id; });
}

std::optional<AgentKind> find_agent_kind_ignoring_case(std::string_view id) {
  return find_kind_where([id](std::string_view known) { return support::equals_ascii_case_insensitive(known, id); });
}

const AgentTerminalFacts& agent_terminal_facts(AgentKind kind) { return agent_adapter_manifest_entry(kind).terminal; }

const AgentTerminalFacts& agent_terminal_facts(std::string_view id) {
  const auto kind = find_agent_kind(id);
  return kind ? agent_terminal_facts(*kind) : no_terminal;
}

const support::RecordReader<AgentCapabilities>& record_reader(support::Tag<AgentCapabilities>) {
  using R = AgentCapabilities;
  using support::field;
  static const support::RecordReader<R> reader(
      "AgentCapabilities", support::UnknownKeys::refuse,
      {field("authentication", &R::authentication), field("cancellation", &R::cancellation),
       field("effortSelection", &R::effort_selection), field("modelSelection", &R::model_selection),
       field("needsInput", &R::needs_input), field("output", &R::output), field("plugins", &R::plugins),
       field("readOnly", &R::read_only), field("skills", &R::skills), field("swarm", &R::swarm),
       field("task", &R::task), field("thread", &R::thread), field("routine", &R::routine),
       field("continuation", &R::continuation), field("modelDiscovery", &R::model_discovery)});
  return reader;
}

nlohmann::ordered_json write_agent_capabilities(const AgentCapabilities& c) {
  return support::write_record<nlohmann::ordered_json>(c);
}

nlohmann::json agent_kind_cli_id(AgentKind kind) { return nlohmann::json(agent_kind_id(kind)); }

std::string_view agent_kind_label(AgentKind kind) { return labels[static_cast<std::size_t>(kind)]; }

std::expected<AgentKind, std::string> visit_agent_kind_variant(std::string_view text) {
  auto index = support::detail::read_variant(nlohmann::json(text), agent_kind_identifiers);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<AgentKind>(*index);
}

}  // namespace brindlemoor::agents
