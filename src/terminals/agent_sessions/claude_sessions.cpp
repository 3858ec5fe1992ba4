#include "terminals/agent_sessions/claude_sessions.hpp"

#include "support/json/json_reader.hpp"
#include "support/random/uuid.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {

// Found by the record reader through the record's namespace.
const support::RecordReader<OwnedBrowserSession>& record_reader(support::Tag<OwnedBrowserSession>) {
  using R = OwnedBrowserSession;
  static const support::RecordReader<R> reader(
      "BrowserIdentity", support::UnknownKeys::ignore,
      {support::field("state_file", &R::state_file), support::field("session", &R::session)});
  return reader;
}

const support::RecordReader<RememberedClaudeSession>& record_reader(support::Tag<RememberedClaudeSession>) {
  using R = RememberedClaudeSession;
  static const support::RecordReader<R> reader(
      "RememberedClaudeSession", support::UnknownKeys::ignore,
      {support::field("configDirectory", &R::config_directory), support::field("session", &R::session)});
  return reader;
}

namespace {

using nlohmann::json;

// The record as it is written, before its folder becomes a path.
struct ClaudeSessionRecordFields {
  std::string program;
  std::string config_directory;
  std::optional<std::string> session;
  std::optional<OwnedBrowserSession> browser;
};

const support::RecordReader<ClaudeSessionRecordFields>& record_fields_reader() {
  using R = ClaudeSessionRecordFields;
  static const support::RecordReader<R> reader(
      "ClaudeSessionRecord", support::UnknownKeys::ignore,
      {support::field("program", &R::program), support::field("config_directory", &R::config_directory),
       support::field("session", &R::session), support::field("browser", &R::browser)});
  return reader;
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const json* string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value : nullptr;
}

bool is_uuid_text(const std::string& text) { return support::parse_uuid(text).has_value(); }

// The argument lists with which Claude starts the worker again.
std::vector<const json*> dispatch_argument_lists(const json& entry) {
  std::vector<const json*> lists;
  const json* dispatch = member(entry, "dispatch");
  if (dispatch == nullptr) return lists;
  const json* launch = member(*dispatch, "launch");
  for (const json* list : {member(*dispatch, "respawnFlags"), launch ? member(*launch, "args") : nullptr,
                           launch ? member(*launch, "flagArgs") : nullptr}) {
    if (list != nullptr && list->is_array()) lists.push_back(list);
  }
  return lists;
}

ClaudeSessionResolution remembered_session(const ClaudeShutdownOwnership& record) {
  const auto path = claude_terminal_sessions_path(record);
  if (!path) return std::monostate{};
  const auto file = read_file_with_full_sharing(*path);
  if (!file || !file->is_object()) return std::monostate{};
  const auto remembered = record_reader(support::Tag<RememberedClaudeSession>{}).read(*file);
  if (!remembered || remembered->config_directory != record.config_directory.string()) return std::monostate{};
  if (auto job = find_claude_background_job(record.config_directory, remembered->session)) return *job;
  return std::monostate{};
}

}  // namespace

std::expected<ClaudeShutdownOwnership, std::string> parse_claude_session_record(const json& value) {
  auto fields = record_fields_reader().read(value);
  if (!fields) return std::unexpected(std::move(fields.error().text));
  return ClaudeShutdownOwnership{std::move(fields->program), std::filesystem::path(fields->config_directory),
                                 std::move(fields->session), std::move(fields->browser)};
}

nlohmann::ordered_json write_claude_session_record(const ClaudeShutdownOwnership& record) {
  return record_fields_reader().write(
      {record.program, record.config_directory.string(), record.session, record.browser});
}

std::filesystem::path claude_roster_path(const std::filesystem::path& config_directory) {
  return config_directory / "daemon" / "roster.json";
}

bool is_claude_worker_id(std::string_view text) {
  return text.size() == 8 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool is_owned_roster_worker(const ClaudeShutdownOwnership& record, std::string_view worker_id, const json& entry) {
  if (!is_claude_worker_id(worker_id)) return false;
  if (record.session) {
    const json* session = string_member(entry, "sessionId");
    if (session != nullptr && session->get<std::string>() == *record.session) return true;
  }
  if (!record.browser) return false;
  for (const json* list : dispatch_argument_lists(entry)) {
    if (find_browser_session_in_mcp_config(*list) == record.browser) return true;
  }
  return false;
}

std::vector<std::string> parse_claude_roster_workers(const json& roster, const ClaudeShutdownOwnership& record) {
  std::vector<std::string> owned;
  const json* workers = member(roster, "workers");
  if (workers == nullptr || !workers->is_object()) return owned;
  for (const auto& [worker_id, entry] : workers->items()) {
    if (is_owned_roster_worker(record, worker_id, entry)) owned.push_back(worker_id);
  }
  return owned;
}

std::vector<OwnedClaudeSession> collect_owned_worker_sessions(const std::vector<std::string>& owned,
                                                              const json& roster) {
  std::vector<OwnedClaudeSession> sessions;
  const json* workers = member(roster, "workers");
  if (workers == nullptr) return sessions;
  for (const auto& worker_id : owned) {
    const json* entry = member(*workers, worker_id.c_str());
    const json* session = entry != nullptr ? string_member(*entry, "sessionId") : nullptr;
    if (session != nullptr && is_uuid_text(session->get<std::string>())) {
      sessions.push_back({worker_id, session->get<std::string>()});
    }
  }
  return sessions;
}

std::optional<OwnedClaudeSession> find_claude_background_job(const std::filesystem::path& config_directory,
                                                             const std::string& session_id) {
  // A UUID in any of its text forms holds no path separator, so its first
  // eight characters always name a folder inside "jobs".
  if (!is_uuid_text(session_id)) return std::nullopt;
  const std::string job_id = session_id.substr(0, 8);
  const auto state = read_file_with_full_sharing(config_directory / "jobs" / job_id / "state.json");
  if (!state) return std::nullopt;
  const json* job_template = string_member(*state, "template");
  const json* session = string_member(*state, "sessionId");
  if (job_template == nullptr || *job_template != "bg" || session == nullptr || *session != session_id) {
    return std::nullopt;
  }
  return OwnedClaudeSession{job_id, session_id};
}

std::optional<std::filesystem::path> claude_terminal_sessions_path(const ClaudeShutdownOwnership& record) {
  if (!record.browser) return std::nullopt;
  const auto session = support::parse_uuid(record.browser->session);
  const std::filesystem::path state_file(record.browser->state_file);
  if (!session || !state_file.is_absolute() || !state_file.has_relative_path()) return std::nullopt;
  return state_file.parent_path() / "claude-terminal-sessions" / (support::to_string(*session) + ".json");
}

ClaudeSessionResolution resolve_owned_claude_session(const ClaudeShutdownOwnership& record) {
  std::vector<OwnedClaudeSession> candidates;
  if (const auto roster = read_file_with_full_sharing(claude_roster_path(record.config_directory))) {
    candidates = collect_owned_worker_sessions(parse_claude_roster_workers(*roster, record), *roster);
  }
  if (!candidates.empty()) {
    if (record.session) {
      for (const auto& candidate : candidates) {
        if (candidate.session_id == *record.session) return candidate;
      }
    }
    if (candidates.size() == 1) return candidates.front();
    return AmbiguousClaudeSessions{};
  }
  if (record.session) {
    if (auto job = find_claude_background_job(record.config_directory, *record.session)) return *job;
  }
  return remembered_session(record);
}

ipc::CommandError claude_session_ambiguous() {
  return {"CLAUDE_SESSION_AMBIGUOUS",
          "Several Claude background sessions belong to this terminal. Keep the session you want in Claude's agent "
          "view before restarting it."};
}

std::expected<void, ipc::CommandError> attach_owned_claude_session(TerminalLaunchRequest& request) {
  const auto record = build_claude_shutdown_ownership(request);
  if (!record) return {};
  const auto resolution = resolve_owned_claude_session(*record);
  if (std::holds_alternative<AmbiguousClaudeSessions>(resolution)) return std::unexpected(claude_session_ambiguous());
  if (const auto* owned = std::get_if<OwnedClaudeSession>(&resolution)) {
    request.args = {"attach", owned->worker_id};
    request.agent_session_id = owned->session_id;
    request.initial_output.clear();
    request.has_user_input = true;
  }
  return {};
}

}  // namespace brindlemoor::terminals
