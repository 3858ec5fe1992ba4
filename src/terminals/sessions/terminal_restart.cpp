#include "terminals/sessions/terminal_restart.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
#include "terminals/launch/saved_terminal_launch.hpp"
#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/workspace_start.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace brindlemoor::terminals {
namespace {

struct SavedEntry {
  std::string tab_id;
  workspaces::TerminalProfile entry;
};

// The first entry with the id, in tab order and then entry order.
std::optional<SavedEntry> find_saved_entry(const std::vector<workspaces::WorkspaceTab>& tabs,
                                           const std::string& terminal_id) {
  for (const auto& tab : tabs) {
    const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value);
    if (terminals == nullptr) continue;
    for (const auto& entry : terminals->terminals) {
      if (entry.id == terminal_id) return SavedEntry{terminals->id, entry};
    }
  }
  return std::nullopt;
}

bool ended_after_failed_resume(const TerminalSnapshot& snapshot) {
  if (!snapshot.has_user_input && !agents::agent_terminal_facts(snapshot.kind).resumes_without_input) return false;
  if (!snapshot.exit_code || *snapshot.exit_code == 0 || snapshot.status != TerminalStatus::exited) return false;
  return match_agent_program_name(snapshot.kind) && output_reports_resume_failure(snapshot.output);
}

}  // namespace

std::expected<std::pair<std::uint16_t, std::uint16_t>, ipc::CommandError> read_terminal_size(
    TerminalRegistry& registry, const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found());
  return session->size();
}

std::expected<TerminalSnapshot, ipc::CommandError> restart_terminal(const core::ApplicationState& state,
                                                                    const std::string& terminal_id) {
  if (!support::parse_uuid(terminal_id)) return std::unexpected(invalid_terminal_request());
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  auto& registry = *state.terminals;
  const auto snapshot = snapshot_terminal_session(registry, terminal_id);
  if (!snapshot) return std::unexpected(snapshot.error());
  save_terminal_transcript(state, *snapshot);

  // Everything the new start needs is looked up before the old session is touched.
  auto workspace = workspaces::load_workspace_summary(state, snapshot->workspace_id);
  if (!workspace) return std::unexpected(terminal_not_found());
  const auto folder = canonical_terminal_folder(workspace->path);
  if (!folder) return std::unexpected(invalid_terminal_request());
  const auto saved = find_saved_entry(workspace->tabs, terminal_id);
  if (!saved) return std::unexpected(terminal_not_found());
  const auto size = read_terminal_size(registry, terminal_id);
  if (!size) return std::unexpected(size.error());

  revoke_broker_root(state, terminal_id);
  remove_terminal_session(registry, terminal_id);

  const bool same_kind = has_other_terminal_of_same_kind(workspace->tabs, saved->entry);
  auto launch = prepare_saved_terminal_launch(state, workspace->id, saved->tab_id, saved->entry, *folder, same_kind);
  if (!launch) return std::unexpected(launch.error());
  launch->request.cols = size->first;
  launch->request.rows = size->second;
  if (launch->uses_browser_tools) {
    const auto uuid = support::parse_uuid(terminal_id);
    if (!browser_broker_available(state) || !register_terminal_broker_root(state, *uuid, *folder)) {
      return std::unexpected(terminal_operation_failed());
    }
  }
  return launch_terminal_with_session_discovery(state, std::move(launch->request));
}

std::expected<bool, ipc::CommandError> restart_after_failed_resume(const core::ApplicationState& state,
                                                                   const std::string& terminal_id) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<bool, ipc::CommandError> {
    const auto snapshot = snapshot_terminal_session(*state.terminals, terminal_id);
    if (!snapshot || !ended_after_failed_resume(*snapshot)) return false;
    auto restarted = restart_terminal(state, terminal_id);
    if (!restarted) return std::unexpected(restarted.error());
    return true;
  });
}

}  // namespace brindlemoor::terminals
