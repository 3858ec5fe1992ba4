#pragma once
// How each agent behaves in an interactive terminal: the columns of the
// adapter manifest that the terminal launch, the transcripts and the session
// discovery read instead of asking which kind they serve. As with the launch
// facts, a form names a shape several agents may share.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace brindlemoor::agents {

// How a terminal continues the agent's conversation. "The id" is the kept
// session id, or the terminal's own id where the form says the agent is
// handed one; "--continue" stands for the latest conversation.
enum class TerminalResume : std::uint8_t {
  none,
  subcommand,           // "resume <id>" or "resume --last" in front of every other argument
  resume_or_new_id,     // "--resume <id>" when resuming, else "--session-id <id>"
  fixed_id,             // "--session-id <id>" always
  named_session,        // "session [--resume --history] --name <id>" in front, resuming whenever a session is kept
  kept_or_new_id,       // "--resume <kept id>" when asked to resume, else "--session-id <id>"
  option_or_continue,   // "<resume_option> <kept id>", or "--continue" without one
  option_with_kept_id,  // "<resume_option> <kept id>", nothing without one
  threads_continue,     // "threads continue [<kept id>]" in front
  option_then_kept_id,  // "<resume_option> [<kept id>]"
};

// Where the agent keeps the sessions a terminal's conversation is found in again.
enum class SessionStore : std::uint8_t {
  none,
  codex_database,     // watched for the new session of a starting terminal
  opencode_database,  // the same; the program's database in its data folder, which also tells the newest per folder
  droid_index,        // an index file naming the newest session per folder
  antigravity_index,  // the same
  program_history,    // the program's own history listing, matched to the terminal's processes once it was used
};

// How a terminal hands the agent its assigned skills (also kept in a file).
enum class SkillInjection : std::uint8_t {
  none,
  developer_instructions,  // "-c developer_instructions=<quoted text>" in front
  file_argument,           // "<skills_flag> <file>" in front
  text_argument,           // "<skills_flag> <text>" in front
  interactive_prompt,      // "<skills_flag> <a loading request and the text>" in front
  opencode_config,         // skill folders named in OPENCODE_CONFIG_CONTENT
  instructions_folder,     // an AGENTS.md in a folder the agent is pointed to
  message_file_variable,   // GOOSE_MOIM_MESSAGE_FILE names the file
  amp_skills,              // skill folders handed over in front of the arguments
  cursor_plugin,           // a plugin folder holding the skills
};

// The skills text rides in the arguments, so it is held to the command-line bound.
constexpr bool skills_on_command_line(SkillInjection form) {
  return form == SkillInjection::developer_instructions || form == SkillInjection::text_argument ||
         form == SkillInjection::interactive_prompt;
}

struct AgentTerminalFacts {
  // The terminal's name first, then the older names a terminal may still
  // carry; none for an agent no terminal offers.
  std::span<const std::string_view> names = {};
  TerminalResume resume = TerminalResume::none;
  std::string_view resume_option = {};
  std::string_view new_conversation_flag = {};  // added when nothing is resumed and no project is named
  bool resumes_without_input = false;           // continues its conversation even when the user typed nothing
  bool keeps_output_without_input = false;      // its earlier output stays shown when the user typed nothing
  bool chooses_own_session = false;             // its session id is found after the start, not handed to it
  bool session_ids_are_uuids = false;           // a kept id of any other form is dropped
  bool keeps_sessions = false;                  // its conversations are worth recording with the transcript
  bool captures_titles = false;                 // its titles are followed even under a name the user chose
  bool announces_updates = false;               // its output is read for the notice of a newer version
  // Its prompt takes a carriage return that follows the text soon after as
  // part of a paste: the submitting one, typed on its own once the text is
  // echoed, waits at least this long after the text.
  std::chrono::milliseconds submit_pause{0};
  SessionStore session_store = SessionStore::none;
  SkillInjection skills = SkillInjection::none;
  std::string_view skills_flag = {};
  // In front of the agent's arguments in every terminal of its own.
  std::span<const std::string_view> front_options = {};
  // In front when the terminal is not given full access, unless the user's
  // arguments already hold the first word.
  std::span<const std::string_view> standard_options = {};
  // Set for full access where the agent takes no flag for it.
  std::string_view full_access_variable = {};
  std::string_view full_access_value = {};
  // The questions it asks in its terminal beyond the prompts every terminal
  // is read for, lower-cased: while one stands on its screen it waits for
  // the user.
  std::span<const std::string_view> question_phrases = {};
};

}  // namespace brindlemoor::agents
