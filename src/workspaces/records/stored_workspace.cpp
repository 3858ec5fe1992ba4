#include "workspaces/records/stored_workspace.hpp"

#include <algorithm>

#include "storage/preferences/preference_writing.hpp"
#include "storage/tables/team_definition.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using storage::optional_value;

namespace {

json record_as_summary_value(const WorkspaceRecord& record) {
  return json{{"activeTabId", optional_value<json>(record.active_tab_id)},
              {"branch", record.branch},
              {"dirtyFiles", record.dirty_files},
              {"headCommit", record.head_commit},
              {"id", record.id},
              {"isGitRepository", record.is_git_repository},
              {"name", record.name},
              {"paneLayout", record.pane_layout.value_or(json(nullptr))},
              {"path", record.path},
              {"projectId", optional_value<json>(record.project_id)},
              {"repositoryPath", optional_value<json>(record.repository_path)},
              {"tabs", record.tabs}};
}

bool is_retired_agent(const TerminalProfile& profile) { return is_retired_agent_kind(profile.kind); }

// A tab that loses terminals loses its grid sizes too, and its focus moves to
// a terminal that remains (or to a fresh id when none does). True when a
// fresh id was drawn.
bool drop_retired_terminals(TerminalTab& tab) {
  const auto removed = std::erase_if(tab.terminals, is_retired_agent);
  if (removed == 0) return false;
  tab.sizes.reset();
  const bool focus_remains = std::any_of(tab.terminals.begin(), tab.terminals.end(),
                                         [&](const TerminalProfile& t) { return t.id == tab.active_terminal_id; });
  if (focus_remains) return false;
  if (!tab.terminals.empty()) {
    tab.active_terminal_id = tab.terminals.front().id;
    return false;
  }
  tab.active_terminal_id = support::new_uuid_text();
  return true;
}

// The summary read field by field from the record: what reading the record's
// summary value gives, without building that value (a copy of both JSON
// columns) first. A record without a selected tab takes that way, as its
// summary value then fails to read.
std::optional<WorkspaceSummary> read_summary_directly(const WorkspaceRecord& record) {
  if (!record.active_tab_id) return std::nullopt;
  WorkspaceSummary summary;
  summary.active_tab_id = *record.active_tab_id;
  summary.branch = record.branch;
  summary.dirty_files = record.dirty_files;
  summary.head_commit = record.head_commit;
  summary.id = record.id;
  summary.is_git_repository = record.is_git_repository;
  summary.name = record.name;
  static const json no_layout;
  auto layout = decode_workspace_pane_layout(record.pane_layout ? *record.pane_layout : no_layout);
  if (!layout) return std::nullopt;
  summary.pane_layout = std::move(*layout);
  summary.path = record.path;
  summary.project_id = record.project_id;
  summary.repository_path = record.repository_path;
  if (!support::detail::read_value(record.tabs, summary.tabs)) return std::nullopt;
  return summary;
}

std::expected<WorkspaceSummary, std::string> read_summary(const WorkspaceRecord& record) {
  if (auto direct = read_summary_directly(record)) return std::move(*direct);
  return decode_workspace_summary(record_as_summary_value(record));
}

}  // namespace

std::expected<RecordSummary, ipc::CommandError> read_record_summary(const WorkspaceRecord& record) {
  auto summary = read_summary(record);
  if (!summary) return std::unexpected(errors::stored_workspace_invalid());
  RecordSummary read{std::move(*summary), true};
  for (auto& tab : read.summary.tabs) {
    if (auto* terminal = std::get_if<TerminalTab>(&tab.value); terminal && drop_retired_terminals(*terminal)) {
      read.repeatable = false;
    }
  }
  return read;
}

std::expected<WorkspaceSummary, ipc::CommandError> workspace_summary_from_record(const WorkspaceRecord& record) {
  auto read = read_record_summary(record);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->summary);
}

std::expected<void, ipc::CommandError> store_workspace_summary(storage::DatabaseHandle& handle,
                                                               const WorkspaceSummary& summary) {
  // The JSON columns hold the sorted form of the tabs and of the layout, as
  // the summary's sorted form would give them; the other columns are taken
  // from the record as they are.
  auto tabs = storage::encode_json_for_storage(write_workspace_tabs<json>(summary.tabs));
  if (!tabs) return std::unexpected(workspace_storage_error(tabs.error()));
  std::optional<std::string> pane_layout;
  if (summary.pane_layout) {
    auto text = storage::encode_json_for_storage(pane_layout_to_json(*summary.pane_layout));
    if (!text) return std::unexpected(workspace_storage_error(text.error()));
    pane_layout = std::move(*text);
  }
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(workspace_storage_error(db.error()));
  auto written = storage::workspace_store::upsert(db->connection(), {.id = summary.id,
                                                                     .path = summary.path,
                                                                     .name = summary.name,
                                                                     .branch = summary.branch,
                                                                     .dirty_files = summary.dirty_files,
                                                                     .head_commit = summary.head_commit,
                                                                     .is_git_repository = summary.is_git_repository,
                                                                     .repository_path = summary.repository_path,
                                                                     .project_id = summary.project_id,
                                                                     .terminal_profiles_json = *tabs,
                                                                     .active_tab_id = summary.active_tab_id,
                                                                     .pane_layout_json = pane_layout,
                                                                     .is_visible = true,
                                                                     .last_opened_at = now});
  if (!written) return std::unexpected(workspace_storage_error(written.error()));
  return {};
}

}  // namespace brindlemoor::workspaces
