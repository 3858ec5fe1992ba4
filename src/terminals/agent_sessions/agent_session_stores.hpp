#pragma once
// The agent programs' own session stores, read to find the conversation a
// terminal's agent runs: the Codex and OpenCode databases, and the Factory
// droid and Antigravity index files, all in the user's home. Every read is
// read-only; a missing or unreadable store gives nothing.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

// The kind itself when it names an agent whose sessions are worth saving
// with the transcript, else none.
std::optional<std::string> match_agent_program_name(std::string_view kind);

// The form in which folders from the stores and terminal folders are
// compared: lexically normal, without a trailing separator. Case is kept:
// folder names differ by case here.
std::string normalize_session_folder(std::string_view folder);

// HOME when it is set and absolute; without it no store is read.
std::optional<std::filesystem::path> user_home_folder();

// Whether the kind keeps its sessions in a database, where a starting
// terminal's new session is watched for.
bool is_watched_session_store(std::string_view kind);

// Whether a starting terminal of the kind looks for the conversation its
// agent makes: in the agent's database, or in its history.
bool is_discovered_session_store(std::string_view kind);

// The database in which the kind keeps its sessions (Codex's, OpenCode's,
// Kilo's); none for every other kind, and without a home folder.
std::optional<std::filesystem::path> agent_session_store(std::string_view kind);

// The folder the agent writes to when it starts or continues a conversation:
// its database's, or Cline's sessions folder (CLINE_SESSION_DATA_DIR, else
// "sessions" in CLINE_DATA_DIR, else in "data" of CLINE_DIR or ~/.cline).
std::optional<std::filesystem::path> agent_session_folder(std::string_view kind);

// The live sessions kept for the folder: Codex (state_5.sqlite in CODEX_HOME
// or ~/.codex), OpenCode and Kilo (their database in their data folder in
// XDG_DATA_HOME or ~/.local/share; conversations of their own, not those of
// their subagents); empty for every other kind.
std::set<std::string> list_agent_sessions(std::string_view kind, std::string_view folder);

// The conversation of the folder that was used last (OpenCode, Kilo): the one
// a terminal of that folder continues when it has no id of its own. None
// when the folder has none, for every other kind, and without a store.
std::optional<std::string> newest_agent_session(std::string_view kind, std::string_view folder);

// The session an index file names for the folder: droid (the newest entry of
// ~/.factory/cache/session-discovery-index.json) and antigravity (the first
// entry of ~/.gemini/antigravity-cli/cache/last_conversations.json).
std::optional<std::string> find_indexed_agent_session(std::string_view kind, std::string_view folder);

// The one candidate that is a UUID beginning with the prefix (24 to 35 bytes);
// none when no candidate or several qualify.
std::optional<std::string> resolve_codex_session_prefix(std::string_view prefix,
                                                        const std::set<std::string>& candidates);

}  // namespace brindlemoor::terminals
