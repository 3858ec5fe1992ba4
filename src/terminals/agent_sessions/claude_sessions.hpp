#pragma once
// Which Claude Code background session a terminal owns, decided from its
// shutdown-ownership record and Claude's own files: the worker roster
// "daemon/roster.json" and the job state files "jobs/<id>/state.json" of its
// configuration folder. Claude may hold these files open; one that cannot be
// read or parsed counts as absent.
//
// A saved Claude terminal attaches to the session it owns; after the
// application has ended the clean-up stops the workers its terminals owned.

#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"
#include "terminals/agent_sessions/claude_ownership.hpp"
#include "terminals/launch/launch_request.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {

struct OwnedClaudeSession {
  std::string worker_id;   // the eight-character worker or job id
  std::string session_id;  // a UUID text

  bool operator==(const OwnedClaudeSession&) const = default;
};

// More than one background session belongs to the terminal.
struct AmbiguousClaudeSessions {
  bool operator==(const AmbiguousClaudeSessions&) const = default;
};

// The background session the clean-up found for a terminal's browser session,
// kept in the data folder under that browser session's name, so that a later
// start can still find it when Claude's own files no longer name it.
struct RememberedClaudeSession {
  std::string config_directory;
  std::string session;

  bool operator==(const RememberedClaudeSession&) const = default;
};

const support::RecordReader<RememberedClaudeSession>& record_reader(support::Tag<RememberedClaudeSession>);

// None, the one owned session, or ambiguous.
using ClaudeSessionResolution = std::variant<std::monostate, OwnedClaudeSession, AmbiguousClaudeSessions>;

// One record of a run's clean-up folder: "program" and "config_directory"
// required, "session" and "browser" ({"state_file","session"}) optional or
// null, other keys ignored. The failure says what does not fit.
std::expected<ClaudeShutdownOwnership, std::string> parse_claude_session_record(const nlohmann::json& value);
// The same record written by the table that reads it: all four keys, in that order.
nlohmann::ordered_json write_claude_session_record(const ClaudeShutdownOwnership& record);

// "daemon/roster.json" in the configuration folder.
std::filesystem::path claude_roster_path(const std::filesystem::path& config_directory);

// Exactly eight hexadecimal digits (either case).
bool is_claude_worker_id(std::string_view text);

// The worker's "sessionId" is the record's session, or one of its
// "dispatch" argument lists (respawnFlags, launch.args, launch.flagArgs)
// configures the record's browser session. Never for a malformed worker id.
bool is_owned_roster_worker(const ClaudeShutdownOwnership& record, std::string_view worker_id,
                            const nlohmann::json& entry);

// The ids of the roster's workers that the record owns, in the roster's key
// order (ascending); empty for a roster without a "workers" object.
std::vector<std::string> parse_claude_roster_workers(const nlohmann::json& roster,
                                                     const ClaudeShutdownOwnership& record);

// Each owned worker with its "sessionId"; a worker whose session is not a
// UUID text is left out.
std::vector<OwnedClaudeSession> collect_owned_worker_sessions(const std::vector<std::string>& owned,
                                                              const nlohmann::json& roster);

// The background job of the session: "jobs/<first 8 characters>/state.json"
// holds "template" "bg" and the same "sessionId".
std::optional<OwnedClaudeSession> find_claude_background_job(const std::filesystem::path& config_directory,
                                                             const std::string& session_id);

// "claude-terminal-sessions/<browser session>.json" beside the browser state
// file, which remembers a terminal's session for later runs; none unless the
// browser session is a UUID and the state file an absolute path.
std::optional<std::filesystem::path> claude_terminal_sessions_path(const ClaudeShutdownOwnership& record);

// The roster's owned workers first (the one with the record's session, else
// the only one, else ambiguous), then the record's own background job, then
// the session remembered in the ownership file.
ClaudeSessionResolution resolve_owned_claude_session(const ClaudeShutdownOwnership& record);

// CLAUDE_SESSION_AMBIGUOUS.
ipc::CommandError claude_session_ambiguous();

// A Claude terminal that owns a background session attaches to it instead
// of starting anew: its arguments become "attach" and the worker id, its
// agent session the owned one, with no restored output and user input
// assumed. Several owned sessions: CLAUDE_SESSION_AMBIGUOUS. Any other
// request is left as it is.
std::expected<void, ipc::CommandError> attach_owned_claude_session(TerminalLaunchRequest& request);

}  // namespace brindlemoor::terminals
