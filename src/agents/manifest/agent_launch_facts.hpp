#pragma once
// How each agent program is started and read: the columns of the adapter
// manifest that the launch builders (terminals, runs, thread turns), the MCP
// configuration, model discovery and the output readers consult instead of
// asking which kind they serve. A form names a shape that several agents may
// share; a new agent picks one per column.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent_output/generic_stream_facts.hpp"

namespace brindlemoor::agents {

struct AgentRunCommandOptions;

using LaunchWords = std::span<const std::string_view>;

// How the agent is handed its MCP servers.
enum class McpForm : std::uint8_t {
  none,
  codex_overrides,           // "-c mcp_servers.<name>.<key>=<value>" arguments
  claude_config_argument,    // "--mcp-config <json>" and "--allowedTools" after the prompt
  opencode_config_variable,  // merged into OPENCODE_CONFIG_CONTENT
  kilo_config_variable,      // merged into KILO_CONFIG_CONTENT
  goose_extensions,          // one "--with-extension" per server, before the prompt flag
  copilot_config_argument,   // "--additional-mcp-config=<json>" before the prompt flag
  amp_config_argument,       // "--mcp-config <json>" before the prompt flag
  json_file,                 // "mcpServers" merged into the workspace file `mcp_config_file`
  allowed_names_json_file,   // the same with hyphenated names, allowed by "--allowed-mcp-server-names"
  approving_json_file,       // the same, "--approve-mcps" when every server is approved
  grok_config,               // the grok configuration file
  pi_module,                 // a browser extension module
};

// How a workspace thread runs the agent.
enum class ThreadTurnForm : std::uint8_t {
  none,         // no workspace threads
  app_server,   // one long-lived app server per thread
  unstartable,  // handed to the per-turn runtime, which refuses it
  claude,       // per turn, Claude's stream
  opencode,     // per turn, OpenCode's events
  generic,      // per turn, one JSON record per line
};

// Which read-only editor turns a generic per-turn agent can take.
enum class ReadOnlyTurn : std::uint8_t { refused, ask_only, plan_or_ask };

// How user text (a task's prompt, a reply, a turn's message) goes onto the
// agent's command line so that the agent's own parser reads it as one
// message, whatever it begins with.
enum class UserTextForm : std::uint8_t {
  // "--", then the text, after every option.
  after_end_of_options,
  // As `after_end_of_options`, and a text without white space gets a
  // trailing space: the agent takes a lone word for the name of one of its
  // commands, even behind "--", and trims the space off its message.
  after_end_of_options_spaced,
  // The agent refuses "--": a text that it would read as an option ("-…")
  // or as a file to attach ("@…") gets a leading space, which it keeps as
  // part of the message.
  leading_space,
  // One argument with the kind's flag, "<prompt_flag>=<text>" (or behind
  // its `prompt_prefix`): the agent takes what follows "=" as the flag's
  // value whatever it begins with, where it reads a separate argument that
  // begins with "-" as an option.
  attached_to_flag,
  // The text is the separate argument after `prompt_flag` (or the last
  // argument where there is none), and no form is known that the agent
  // reads as text whatever it begins with: a text beginning with "-" is
  // refused rather than handed over as an option.
  plain_only,
};

// Where a per-turn agent's program really starts: an npm link may stand for
// an entry script that an interpreter runs.
struct TurnProgram {
  std::string_view entry_script = {};  // beside the program; empty: the program runs itself
  std::string_view interpreter = {};   // "node" or "bun"
  bool takes_cmd_shim = true;          // a ".cmd" shim of a known agent name is accepted
  std::string_view versioned_program = {};  // a program of this name may start the newest version in its folder
  LaunchWords shim_names = {};         // the names under which the agent's ".cmd" shims are known
};

// A generic per-turn agent's flags: the output format first, then model,
// effort, session and permission (or permission right after the base).
struct GenericTurnFlags {
  LaunchWords base = {};
  std::string_view effort = {};  // empty: the kind takes none
  std::string_view session = {};
  LaunchWords standard = {};  // a turn that is neither full access nor read-only
  LaunchWords read_only_plan = {};
  LaunchWords read_only_ask = {};
  ReadOnlyTurn read_only = ReadOnlyTurn::refused;
  bool permission_in_base = false;
  std::string_view fresh_session = {};  // added when no session is continued (the prompt then rides in `prompt_prefix`)
  TurnProgram program = {};
};

// How the models of an agent are listed.
enum class ModelListing : std::uint8_t {
  none,
  probe,             // asked over the agent's own protocol (`ModelProbeForm`)
  models_command,    // "models" ("--refresh"), one model a line
  list_models_flag,  // "--list-models", a text table (`ModelTable`)
  models_table,      // "models", a text table (`ModelTable`)
  models_json,       // "models" ("refresh") "--json", one JSON record a line
  exec_help,         // the models named in "exec --help"
};

// The text table a listing prints.
enum class ModelTable : std::uint8_t {
  none,
  dash_separated,       // "<model> - <name>" inside the section
  bulleted,             // "- <model>" or "* <model>" inside the section
  tab_separated,        // "<model>\t…"
  two_space_columns,    // "<model>  …", ends before "pass the full id"
  provider_model_rows,  // "<provider> <model> … …", after a "provider … model" head
};

enum class ModelProbeForm : std::uint8_t { none, codex_app_server, claude_stream, copilot_headless, cline_acp };

// The account actions the agent's program offers ("login", "logout").
enum class AccountActions : std::uint8_t { none, bare, auth_subcommand };

// The run output the agent prints: one JSON record a line in the agent's own
// event form, or in the generic form every other agent is read by.
enum class RunOutputForm : std::uint8_t { generic_json, codex_json, claude_stream, opencode_json, goose_stream };

// What a run prepares beside its command line.
enum class RunPreparation : std::uint8_t {
  none,
  output_schema,      // the final answer's schema and file, before the prompt
  isolated_opencode,  // an own OpenCode data folder, the sign-in copied, no self-update (`AgentDataFacts`)
};

// Where the program keeps its own data, and what a launch that gives it a
// data folder of its own carries over or switches off.
struct AgentDataFacts {
  std::string_view folder = {};            // in the user's data folder (XDG_DATA_HOME); empty: none is read
  std::string_view sign_in_file = {};      // in `folder`: the sign-in an isolated run carries over
  std::string_view sign_in_variable = {};  // hands the program its sign-in text in place of the file
  std::string_view update_switch = {};     // set to "1", the program does not update itself
  std::string_view session_database = {};  // in `folder`: the SQLite database of its conversations
};

// The non-interactive run's arguments (see run_command_line.hpp).
using RunArgumentsBuilder = std::vector<std::string> (*)(const std::string& prompt,
                                                         const AgentRunCommandOptions& options, bool resume,
                                                         bool read_only, bool full_access);

struct AgentLaunchFacts {
  LaunchWords full_access_arguments = {};  // added for full access in terminals, runs and thread turns
  std::string_view effort_flag = {};       // empty: no effort argument
  bool effort_as_config = false;           // "-c model_reasoning_effort=\"<effort>\"" instead of the flag
  std::string_view prompt_flag = {};       // the flag whose value the user's text is, right before it
  std::string_view prompt_prefix = {};     // the prompt rides in one argument behind this prefix
  UserTextForm user_text = UserTextForm::plain_only;  // in every launch that carries the user's text
  RunArgumentsBuilder run_arguments = nullptr;
  bool resumes_by_prompt = false;         // a resumed run is told so in its prompt
  bool provider_qualified_model = false;  // "provider/model"
  RunPreparation run_preparation = RunPreparation::none;
  AgentDataFacts data = {};
  McpForm mcp = McpForm::none;
  std::string_view mcp_config_file = {};  // the workspace file of the json-file forms
  bool signs_in_plugins = false;
  ThreadTurnForm thread_turn = ThreadTurnForm::none;
  GenericTurnFlags turn = {};
  bool names_thread_provider = false;
  bool read_only_turns = false;  // can run a thread turn that changes no files (ask, plan, review)
  bool plans_teams = false;      // may orchestrate a team
  ModelListing model_listing = ModelListing::none;
  ModelTable model_table = ModelTable::none;
  ModelProbeForm model_probe = ModelProbeForm::none;
  LaunchWords model_probe_arguments = {};
  AccountActions account_actions = AccountActions::none;
  RunOutputForm run_output = RunOutputForm::generic_json;
  agent_output::GenericStreamFacts stream = {};  // how its stream is read where the generic reader reads it
};

}  // namespace brindlemoor::agents
