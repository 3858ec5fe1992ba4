#include "terminals/sessions/transcripts.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t max_job_processes = 512;

// The folder of a visible workspace; its layout is not needed, so not decoded.
std::optional<std::filesystem::path> workspace_folder(const core::ApplicationState& state, const std::string& id) {
  auto workspace = workspaces::require_visible_workspace(*state.database, id);
  if (!workspace) return std::nullopt;
  return std::filesystem::path(workspace->path);
}

bool other_terminal_of_same_kind(TerminalRegistry& registry, const TerminalSnapshot& snapshot) {
  return std::ranges::any_of(registry.list(), [&](const auto& session) { return session->is_other_of_kind(snapshot); });
}

bool absent_or_latest(const std::optional<std::string>& session) {
  return !session || *session == latest_session_marker;
}

// The conversation id of a session shown shortened, from the agent's sessions of the folder.
std::optional<std::string> resolve_shortened_session(const core::ApplicationState& state,
                                                     const TerminalSnapshot& snapshot, std::string_view agent,
                                                     const std::string& session) {
  const auto folder = workspace_folder(state, snapshot.workspace_id);
  if (!folder) return std::nullopt;
  return resolve_codex_session_prefix(session, list_agent_sessions(agent, folder->string()));
}

bool is_indexed_store(agents::SessionStore store) {
  return store == agents::SessionStore::droid_index || store == agents::SessionStore::antigravity_index;
}

}  // namespace

storage::StorageResult<void> upsert_terminal_transcript(storage::DatabaseHandle& database,
                                                        const TerminalTranscript& transcript) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto written = db->connection().execute(
      "INSERT INTO terminal_transcripts "
      "(workspace_id,terminal_id,output,agent,agent_session_id,has_user_input,updated_at) VALUES (?,?,?,?,?,?,?) "
      "ON CONFLICT(workspace_id,terminal_id) DO UPDATE SET output=excluded.output,"
      "agent=COALESCE(excluded.agent,terminal_transcripts.agent),agent_session_id=excluded.agent_session_id,"
      "has_user_input=excluded.has_user_input,updated_at=excluded.updated_at",
      transcript.workspace_id, transcript.terminal_id, transcript.output, transcript.agent, transcript.agent_session_id,
      transcript.has_user_input, transcript.updated_at);
  if (!written) return std::unexpected(written.error());
  return {};
}

storage::StorageResult<std::int64_t> drop_workspace_transcripts(storage::Connection& connection,
                                                                std::string_view workspace_id) {
  return connection.execute("DELETE FROM terminal_transcripts WHERE workspace_id = ?", workspace_id);
}

std::optional<TerminalTranscript> load_terminal_transcript(storage::DatabaseHandle& database,
                                                           std::string_view workspace_id,
                                                           std::string_view terminal_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::nullopt;
  auto rows = db->connection().prepare(
      "SELECT workspace_id,terminal_id,output,agent,agent_session_id,has_user_input,updated_at "
      "FROM terminal_transcripts WHERE workspace_id=? AND terminal_id=?");
  if (!rows || !rows->bind_all(workspace_id, terminal_id)) return std::nullopt;
  auto found = rows->step();
  if (!found || !*found) return std::nullopt;
  auto workspace = rows->text(0);
  auto terminal = rows->text(1);
  auto output = rows->text(2);
  auto agent = rows->optional_text(3);
  auto session = rows->optional_text(4);
  auto has_user_input = rows->int64(5);
  auto updated_at = rows->text(6);
  if (!workspace || !terminal || !output || !agent || !session || !has_user_input || !updated_at) return std::nullopt;
  return TerminalTranscript{.workspace_id = std::move(*workspace),
                            .terminal_id = std::move(*terminal),
                            .output = std::move(*output),
                            .updated_at = std::move(*updated_at),
                            .agent = std::move(*agent),
                            .agent_session_id = std::move(*session),
                            .has_user_input = *has_user_input != 0};
}

void record_terminal_transcript(const core::ApplicationState& state, const TerminalSnapshot& snapshot, bool final) {
  if (is_global_or_agent_run_key(snapshot.workspace_id) || !state.terminals || !state.database) return;
  auto& registry = *state.terminals;
  const std::string& kind = snapshot.kind;

  // A shell terminal that reports a session runs the agent it wraps.
  const auto agent = kind == profile_kind_id(workspaces::TerminalProfileKind::powershell) && snapshot.agent_session_id
                         ? std::optional<std::string>(agents::agent_kind_id(shell_wrapped_agent))
                         : match_agent_program_name(kind);
  const auto& facts = agents::agent_terminal_facts(agent.value_or(std::string()));
  auto session = snapshot.agent_session_id;

  if (final && facts.session_ids_are_uuids && session && !support::parse_uuid(*session)) {
    if (auto full = resolve_shortened_session(state, snapshot, *agent, *session)) {
      session = full;
      static_cast<void>(set_terminal_agent_session_id(registry, snapshot.id, *full));
    }
  }

  const bool other_of_same_kind = other_terminal_of_same_kind(registry, snapshot);
  if (snapshot.has_user_input) {
    // Cline's conversation is looked up by the terminal's discovery while it
    // runs: its history takes too long to be read while a stop waits.
    if (final && !other_of_same_kind && absent_or_latest(session)) {
      std::optional<std::string> found;
      if (is_indexed_store(facts.session_store)) {
        const auto folder = workspace_folder(state, snapshot.workspace_id).value_or(".");
        found = find_indexed_agent_session(kind, folder.string());
        session = found;
      } else if (facts.session_store == agents::SessionStore::opencode_database) {
        // The folder's newest conversation: the one the agent went on with
        // when it was not found while the terminal ran.
        const auto folder = workspace_folder(state, snapshot.workspace_id);
        if (folder) found = newest_agent_session(kind, folder->string());
        if (found) session = found;
      }
      if (found) static_cast<void>(set_terminal_agent_session_id(registry, snapshot.id, *found));
    }
    if (agent && !session) {
      session = std::string(other_of_same_kind ? fresh_session_marker : latest_session_marker);
    }
  }

  // Storage errors leave the row as it was; the terminal goes on.
  static_cast<void>(
      upsert_terminal_transcript(*state.database, TerminalTranscript{.workspace_id = snapshot.workspace_id,
                                                                     .terminal_id = snapshot.id,
                                                                     .output = snapshot.output,
                                                                     .updated_at = support::now_rfc3339(),
                                                                     .agent = agent,
                                                                     .agent_session_id = session,
                                                                     .has_user_input = snapshot.has_user_input}));
}

void save_terminal_transcript(const core::ApplicationState& state, const TerminalSnapshot& snapshot) {
  if (!state.terminals) return;
  wait_for_terminal_discovery(*state.terminals, snapshot.id);
  auto fresh = snapshot_terminal_session(*state.terminals, snapshot.id);
  record_terminal_transcript(state, fresh ? *fresh : snapshot, true);
}

std::expected<std::vector<std::uint32_t>, std::string> list_terminal_job_process_ids(TerminalRegistry& registry,
                                                                                     const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found().message);
  const auto job = session->job();
  const auto own_pid = session->pid();
  std::vector<std::uint32_t> ids;
  if (job) {
    const auto members = job->process_ids();
    if (members.size() > max_job_processes) return std::unexpected("job process list exceeded its bound");
    for (const auto pid : members) {
      if (pid > 0) ids.push_back(static_cast<std::uint32_t>(pid));
    }
  }
  if (own_pid) ids.push_back(*own_pid);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::expected<void, ipc::CommandError> set_terminal_agent_session_id(TerminalRegistry& registry,
                                                                     const std::string& terminal_id,
                                                                     const std::string& agent_session_id) {
  if (!is_valid_agent_session_id(agent_session_id)) return std::unexpected(invalid_terminal_request());
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found());
  session->set_agent_session_id(agent_session_id);
  return {};
}

}  // namespace brindlemoor::terminals
