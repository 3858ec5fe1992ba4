#include "agent_worktrees/agent_command_checks.hpp"

#include "agents/detection/agent_detection.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <algorithm>
#include <system_error>

namespace brindlemoor::runs {

namespace {
constexpr std::size_t max_workspace_id_bytes = 256;
}  // namespace

bool validate_agent_text(std::string_view text, std::size_t minimum) {
  const auto trimmed = support::trim_white_space(text);
  return trimmed.size() >= minimum && trimmed.size() <= max_agent_text_bytes &&
         trimmed.find('\0') == std::string_view::npos;
}

ipc::CommandError agent_storage_error_to_command_error(const storage::StorageError& error) {
  switch (error.kind) {
    case storage::StorageErrorKind::Busy:
      return errors::agent_storage_busy();
    case storage::StorageErrorKind::InvalidInput:
      return errors::agent_request_invalid();
    default:
      return errors::agent_storage_failed();
  }
}

std::expected<workspaces::WorkspaceSummary, ipc::CommandError> resolve_agent_workspace(
    storage::DatabaseHandle& database, std::string_view id) {
  if (id.empty() || id.size() > max_workspace_id_bytes || id.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(errors::agent_request_invalid());
  }
  auto record = workspaces::load_workspace_record(database, id);
  if (!record) return std::unexpected(agent_storage_error_to_command_error(record.error()));
  if (!*record || !(*record)->is_visible) return std::unexpected(errors::agent_record_not_found());
  auto summary = workspaces::workspace_summary_from_record(**record);
  if (!summary) return std::unexpected(errors::agent_operation_failed());
  return std::move(*summary);
}

std::expected<std::filesystem::path, ipc::CommandError> resolve_existing_directory(std::string_view path) {
  if (!agents::is_usable_path_text(path)) return std::unexpected(errors::agent_request_invalid());
  std::error_code error;
  auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error || !std::filesystem::is_directory(canonical, error) || error) {
    return std::unexpected(errors::agent_request_invalid());
  }
  return canonical;
}

std::expected<std::string, ipc::CommandError> load_agent_snapshot_response(
    const core::ApplicationState& state, std::optional<std::string_view> workspace_id) {
  // The snapshot detects the agent catalogue afresh each time it is loaded.
  auto snapshot = workspaces::load_desktop_snapshot(state, workspace_id);
  if (!snapshot) return std::unexpected(errors::agent_operation_failed());
  return workspaces::encode_desktop_snapshot(std::move(*snapshot));
}

}  // namespace brindlemoor::runs
