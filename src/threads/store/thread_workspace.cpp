#include "threads/store/thread_workspace.hpp"

#include <algorithm>
#include <variant>

#include "support/random/uuid.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_store.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::threads {

bool valid_record_id_text(std::string_view text) {
  return !text.empty() && text.size() <= 200 && text.find_first_of("/\\") == std::string_view::npos &&
         !workspaces::has_control_character(text);
}

std::expected<workspaces::WorkspaceSummary, ipc::CommandError> load_thread_workspace(const core::ApplicationState& state,
                                                                                     std::string_view workspace_id) {
  if (!valid_record_id_text(workspace_id)) return std::unexpected(errors::invalid_argument());
  auto record = workspaces::load_workspace_record(*state.database, workspace_id);
  if (!record) return std::unexpected(map_thread_storage_error(record.error()));
  // A hidden workspace counts as gone.
  if (!*record || !(*record)->is_visible) return std::unexpected(errors::not_found());
  return workspaces::workspace_summary_from_record(**record);
}

std::expected<void, ipc::CommandError> check_thread_tab(std::span<const workspaces::WorkspaceTab> tabs,
                                                        std::string_view tab_id) {
  if (!support::parse_uuid(tab_id)) return std::unexpected(errors::invalid_argument());
  const bool found = std::ranges::any_of(tabs, [&](const workspaces::WorkspaceTab& tab) {
    const auto* terminal = std::get_if<workspaces::TerminalTab>(&tab.value);
    return terminal != nullptr && terminal->id == tab_id;
  });
  if (!found) return std::unexpected(errors::invalid_state());
  return {};
}

std::expected<WorkspaceThread, ipc::CommandError> load_requested_thread(const core::ApplicationState& state,
                                                                       std::string_view thread_id) {
  if (!support::parse_uuid(thread_id)) return std::unexpected(errors::invalid_argument());
  auto thread = load_workspace_thread(*state.database, thread_id);
  if (!thread) return std::unexpected(map_thread_storage_error(thread.error()));
  if (!*thread) return std::unexpected(errors::not_found());
  return std::move(**thread);
}

}  // namespace brindlemoor::threads
